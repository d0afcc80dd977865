// Regular-expression speed: counts the lines of a large text that each pattern
// matches, with QelRegExec on every line, and runs `grep -E -c` (and Perl and
// Python where installed) on the same file with the same pattern for
// comparison. The counts must agree; the table shows the times and Qel's time
// as a multiple of grep's.
//
//     regexp_bench [FILE]
//
// Without FILE it writes a deterministic 60 MB text to the temporary directory.
#include "regexp/regexp.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Patterns whose meaning is the same in this engine and in POSIX extended
// regular expressions, from plain literals to alternation-heavy ones.
const char *const kPatterns[] = {
    "Sherlock",
    "[a-z]+ing",
    "[0-9]+-[0-9]+-[0-9]+",
    "[a-z]+@[a-z]+\\.com",
    "^[A-Z][a-z]+ .*\\.$",
    "(north|south|east|west)ern",
    ".*zq",
    "[aeiou][aeiou][aeiou][aeiou]",
    "(a|e|i|o|u)(a|e|i|o|u)(a|e|i|o|u)(a|e|i|o|u)",
    "x.*y.*z",
};

// The vocabulary gives the patterns something to find: words in -ing, the four compass words in
// -ern, runs of four vowels (the "ueue" of queue, the "uoia" of sequoia) and a bare "zq". Removing
// a word changes the counts and can leave a pattern without matches.
const char *const kWords[] = {
    "the", "of", "and", "to", "in", "was", "he", "that", "it", "his", "her", "with",
    "as", "had", "for", "you", "not", "but", "at", "on", "she", "be", "is", "by",
    "walking", "reading", "evening", "morning", "something", "nothing", "being",
    "northern", "southern", "eastern", "western", "queue", "sequoia", "onomatopoeia",
    "Holmes", "Watson", "Sherlock", "Baker", "street", "London", "window", "fog",
    "carriage", "letter", "doctor", "inspector", "Lestrade", "quiet", "yellow",
    "lazy", "fox", "jumped", "over", "zebra", "quartz", "exit", "oxygen", "zq",
};

// Appends whole lines until the text holds at least the requested bytes, so the result runs past
// that size by up to one line. The fixed seed gives the same text on each run of a build, which
// keeps timings of different runs comparable.
std::string generateText(size_t bytes) {
    std::mt19937 random(1887);
    std::string text;
    text.reserve(bytes + 200);
    char buffer[64];
    while (text.size() < bytes) {
        int words = 4 + static_cast<int>(random() % 10);
        std::string line;
        for (int i = 0; i < words; i++) {
            if (i) line += ' ';
            // Of 40 values three are special: 0 writes a date for the digits-and-dashes pattern, 1
            // an address for the @ pattern, 2 a plain number. The other 37 give an ordinary word.
            unsigned kind = random() % 40;
            if (kind == 0) {
                std::snprintf(buffer, sizeof buffer, "%u-%02u-%02u",
                              static_cast<unsigned>(1880 + random() % 20),
                              static_cast<unsigned>(1 + random() % 12),
                              static_cast<unsigned>(1 + random() % 28));
                line += buffer;
            } else if (kind == 1) {
                line += kWords[random() % std::size(kWords)];
                line += "@baker.com";
            } else if (kind == 2) {
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(random() % 100000));
                line += buffer;
            } else {
                line += kWords[random() % std::size(kWords)];
            }
        }
        // A line has at least four words, so line[0] exists; a digit there stays as it is. The
        // capital and the full stop below are what the pattern anchored at both ends needs.
        if (random() % 3 == 0) line[0] = static_cast<char>(std::toupper(line[0]));
        if (random() % 2 == 0) line += '.';
        text += line;
        text += '\n';
    }
    return text;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a shell command with PAT in its environment; returns its first line of
// output (the count) and the fastest wall time of three runs.
bool timeCommand(const std::string &command, const char *pattern, long &count, double &best) {
    // Passing the pattern through the environment spares it shell quoting: the shell does not
    // expand the value of "$PAT" a second time, so backslashes, dollars and parentheses arrive
    // unchanged.
    setenv("PAT", pattern, 1);
    best = 1e30;
    for (int run = 0; run < 3; run++) {
        auto start = std::chrono::steady_clock::now();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        char line[64] = "";
        bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        // pclose waits for the command to finish, so the clock is read only after it. The time
        // therefore includes starting the shell and the program and reading the file, whereas
        // Qel's time in main covers only matching in memory.
        int status = pclose(pipe);
        best = std::min(best, seconds(start));
        // The status is a wait status with the exit code in its second byte: exit 1 is 1 * 256 =
        // 256 and is accepted, while grep's exit 2 for an error gives 512 and is refused. With -c
        // grep prints 0 even when nothing matches, so the read still succeeds.
        if (!read || (status != 0 && status != 256)) return false; // grep exits 1 on no match
        count = std::strtol(line, nullptr, 10);
    }
    return true;
}

bool haveCommand(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp ? tmp : "/tmp") + "/qel_regexp_bench.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading below. The size is 60 * 1048576 = 62914560
        // bytes.
        std::ofstream(path, std::ios::binary) << generateText(60u << 20);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "can't read %s\n", path.c_str());
        return 1;
    }
    std::stringstream contents;
    contents << in.rdbuf();
    std::string text = contents.str();
    // The lines as NUL-terminated subjects, in place.
    if (text.empty() || text.back() != '\n') text += '\n';
    // These pointers lead into text itself, so text must not grow, shrink or move while they are
    // in use.
    std::vector<const char *> lines;
    for (size_t at = 0; at < text.size();) {
        // The search always succeeds because text ends with a newline. For "ab\ncd\n" it finds 2
        // and then 5, giving lines at 0 and 3, and the loop stops at 6.
        size_t end = text.find('\n', at);
        text[end] = '\0';
        lines.push_back(&text[at]);
        at = end + 1;
    }
    std::printf("%s: %zu bytes, %zu lines\n\n", path.c_str(), text.size(), lines.size());

    bool perl = haveCommand("perl"), python = haveCommand("python3");
    std::string quoted = "'" + path + "'";
    // The C locale makes grep work on bytes with [a-z] as the ASCII range, and -e keeps a pattern
    // that starts with a dash from being read as an option.
    std::string grepCommand = "LC_ALL=C grep -E -c -e \"$PAT\" " + quoted;
    // Adding 0 to $n makes Perl print 0 instead of an empty string when no line matched.
    std::string perlCommand =
        "perl -ne 'BEGIN { $p = qr/$ENV{PAT}/ } $n++ if /$p/; END { print $n + 0, \"\\n\" }' " +
        quoted;
    // The pattern is taken as bytes because the file is opened in binary mode, and Python refuses
    // to match a text pattern against bytes.
    std::string pythonCommand =
        "python3 -c 'import os, re, sys; r = re.compile(os.environb[b\"PAT\"]); "
        "print(sum(1 for l in open(sys.argv[1], \"rb\") if r.search(l)))' " + quoted;

    std::printf("%-46s %9s %9s %9s %9s %9s %7s\n", "pattern", "lines", "qel s", "grep s",
                "perl s", "python s", "qel/grep");
    double totalQel = 0, totalGrep = 0;
    for (const char *pattern : kPatterns) {
        Qel_RegExp *re = QelRegComp(pattern);
        if (!re) {
            std::fprintf(stderr, "%s: %s\n", pattern, QelGetRegError());
            return 1;
        }
        double qelTime = 1e30;
        long qelCount = 0;
        for (int run = 0; run < 3; run++) {
            auto start = std::chrono::steady_clock::now();
            // The count starts again in each run, so qelCount holds the matches of one pass and
            // not of three.
            long count = 0;
            for (const char *line : lines) count += QelRegExec(re, line, line);
            qelTime = std::min(qelTime, seconds(start));
            qelCount = count;
        }
        QelFree(re);

        // No real count is -1, so a tool that is installed but fails shows up as a disagreement.
        // Perl and Python are left out of the comparison when they are not installed; grep is
        // always required.
        long grepCount = -1, perlCount = -1, pythonCount = -1;
        double grepTime = 0, perlTime = 0, pythonTime = 0;
        if (!timeCommand(grepCommand, pattern, grepCount, grepTime)) grepCount = -1;
        if (perl && !timeCommand(perlCommand, pattern, perlCount, perlTime)) perlCount = -1;
        if (python && !timeCommand(pythonCommand, pattern, pythonCount, pythonTime)) pythonCount = -1;
        bool agree = grepCount == qelCount && (!perl || perlCount == qelCount) &&
                     (!python || pythonCount == qelCount);
        std::printf("%-46s %9ld %9.3f %9.3f %9.3f %9.3f %7.2f%s\n", pattern, qelCount, qelTime,
                    grepTime, perlTime, pythonTime, grepTime > 0 ? qelTime / grepTime : 0.0,
                    agree ? "" : "  COUNTS DIFFER");
        // A disagreement is only printed: the remaining patterns still run and the exit status
        // stays 0.
        if (!agree) {
            std::printf("    grep %ld, perl %ld, python %ld\n", grepCount, perlCount, pythonCount);
        }
        totalQel += qelTime;
        totalGrep += grepTime;
    }
    // The last ratio divides the summed times, so slow patterns weigh more in it than in an
    // average of the rows.
    std::printf("\ntotal: qel %.3f s, grep %.3f s, qel/grep %.2f\n", totalQel, totalGrep,
                totalQel / totalGrep);
    return 0;
}
