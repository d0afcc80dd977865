// Recognisers of the roots that begin a path in the drive and colon syntaxes. Each
// one decides exactly what the pattern below it in the comment accepts, and reports
// the same groups, without a general regular-expression engine: every file name the
// library touches passes through here, and the two patterns need no backtracking.
#pragma once

#include <cstddef>
#include <string_view>

// Drive syntax, ^(([a-zA-Z]:)|[/\\][/\\]+([^/\\]+)[/\\]+([^/\\]+)|([/\\]))([/\\])*
struct DriveRoot {
    enum Kind {
        None,      // no root: a relative path
        Drive,     // "x:" (group 2)
        Share,     // "//host/share" with any mix of separators (groups 3 and 4)
        Separator, // one leading separator (group 5)
    };
    Kind kind = None;
    std::string_view drive;        // "x:"
    std::string_view host, share;  // parts of a share root
    bool separatorFollows = false; // a separator follows the root (group 6)
    size_t end = 0;                // end of the root and the separators after it

    // Appends the root as the split and join of the drive syntax write it: "x:" or
    // "x:/", "//host/share", or "/". Out has append(std::string_view).
    template <class Out>
    void AppendNormalised(Out &out) const {
        switch (kind) {
        case Drive:
            out.append(drive);
            if (separatorFollows) out.append("/");
            break;
        case Share:
            out.append("//");
            out.append(host);
            out.append("/");
            out.append(share);
            break;
        case Separator:
            out.append("/");
            break;
        case None:
            break;
        }
    }
};

DriveRoot MatchDriveRoot(std::string_view path);

inline bool QelIsDriveSeparator(char c) { return c == '/' || c == '\\'; }

// Colon syntax, ^((/+([.][.]?/+)*([.][.]?)?)|(~[^:/]*)(/[^:]*)?|(~[^:]*)(:.*)?|
//                 /+([.][.]?/+)*([^:/]+)(/[^:]*)?|([^:]+):.*)$
struct ColonRoot {
    enum Kind {
        None,        // no match
        DotSteps,    // only slashes and "." / ".." steps (group 2)
        TildeSlash,  // "~user" followed by a slash part or nothing (groups 5 and 6)
        TildeColon,  // "~user" followed by a colon part (groups 7 and 8)
        SlashVolume, // "/vol/rest": the first proper name is the volume (groups 10, 11)
        ColonVolume, // "vol:rest": the name before the first colon (group 12)
    };
    Kind kind = None;
    std::string_view name; // the user or volume text (groups 5, 7, 10 or 12)
    size_t nameEnd = 0;    // where the rest of the path starts
};

ColonRoot MatchColonRoot(std::string_view path);
