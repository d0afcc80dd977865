// The OS file layer under command pipelines: open, close, read, write and seek on a
// Qel_File, and temporary files that disappear when closed or at exit.
#include "platform/oslayer.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct TempFileRecord {
    TempFileRecord *next;
    std::string path;
    int fd;
};

TempFileRecord *tempFiles = nullptr; // newest first

int checkedDescriptor(Qel_File file, const char *routine) {
    int kind;
    uintptr_t handle = Qel_GetFileInfo(file, &kind);
    if (kind != QEL_FILE_DESCRIPTOR) Qel_Panic("%s: unexpected file type", routine);
    return static_cast<int>(handle);
}

// A new empty temporary file, made so that no other process can have created or
// swapped it: its name is chosen and the file created in one step.
int MakeTempFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : P_tmpdir;
    path += "/qelXXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    tempFiles = new TempFileRecord{tempFiles, path, fd};
    return fd;
}

}  // namespace

void QelForgetTempFile(int fd) {
    for (TempFileRecord **link = &tempFiles; *link; link = &(*link)->next) {
        TempFileRecord *record = *link;
        if (record->fd == fd) {
            unlink(record->path.c_str());
            *link = record->next;
            delete record;
            return;
        }
    }
}

Qel_File QelOpenFile(const char *path, int flags) {
    int fd = open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return Qel_GetFile(static_cast<uintptr_t>(fd), QEL_FILE_DESCRIPTOR);
}

int QelCloseFile(Qel_File file) {
    int fd = checkedDescriptor(file, "Qel_CloseFile");
    if (fd <= 2) return 0;
    int result = close(fd);
    int closeErrno = errno;
    QelForgetTempFile(fd);
    Qel_FreeFile(file);
    errno = closeErrno;
    return result;
}

int QelReadFile(Qel_File file, int, char *buffer, int count) {
    return static_cast<int>(read(checkedDescriptor(file, "Qel_ReadFile"), buffer, count));
}

int QelWriteFile(Qel_File file, int, const char *bytes, int count) {
    return static_cast<int>(write(checkedDescriptor(file, "Qel_WriteFile"), bytes, count));
}

long QelSeekFile(Qel_File file, long offset, int origin) {
    return static_cast<long>(lseek(checkedDescriptor(file, "Qel_SeekFile"), offset, origin));
}

Qel_File QelCreateTempFile(const char *contents, size_t length) {
    int fd = MakeTempFile();
    if (fd < 0) return nullptr;
    Qel_File file = Qel_GetFile(static_cast<uintptr_t>(fd), QEL_FILE_DESCRIPTOR);
    // Short writes go on with the rest: the contents are a command's whole input.
    size_t left = length;
    while (left > 0) {
        ssize_t done = write(fd, contents, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            int writeErrno = errno;
            QelForgetTempFile(fd); // before close: the number may be reused at once
            close(fd);
            Qel_FreeFile(file);
            errno = writeErrno;
            return nullptr;
        }
        contents += done;
        left -= static_cast<size_t>(done);
    }
    lseek(fd, 0, SEEK_SET);
    return file;
}

void QelRemoveAllTempFiles() {
    while (TempFileRecord *record = tempFiles) {
        tempFiles = record->next;
        close(record->fd);
        unlink(record->path.c_str());
        delete record;
    }
}
