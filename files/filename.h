// Path elements as the file-name code passes them around inside the library: one
// string of NUL-terminated texts, the layout that Qel_SplitPath hands out.
#pragma once

#include <string>
#include <string_view>

struct PathElements {
    std::string bytes; // the elements, each followed by a NUL
    int count = 0;     // elements in bytes

    void Add(std::string_view text, std::string_view suffix = {}) {
        bytes.append(text);
        bytes.append(suffix);
        bytes += '\0';
        count++;
    }

    // Calls visit(std::string_view) for each element in order.
    template <class Visit>
    void ForEach(Visit visit) const {
        const char *at = bytes.data();
        for (int i = 0; i < count; i++) {
            std::string_view element(at);
            visit(element);
            at += element.size() + 1;
        }
    }
};

// Splits path in the syntax that qelPlatform selects, appending to out.
void SplitPath(std::string_view path, PathElements &out);
