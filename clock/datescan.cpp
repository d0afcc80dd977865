// The date scanner: white space and parenthesised comments are skipped, digit runs
// become numbers, words are looked up in the keyword tables below. Characters are
// classified as ASCII whatever the host's locale, so a date reads the same everywhere.
#include "clock/datescan.h"

#include "core/core.h"

#include <climits>
#include <cstring>
#include <span>

namespace {

struct DateWord {
    const char *name; // lower case
    int token;
    int value;
};

const DateWord monthsAndDays[] = {
    {"january", DT_MONTH, 1},     {"february", DT_MONTH, 2},  {"march", DT_MONTH, 3},
    {"april", DT_MONTH, 4},       {"may", DT_MONTH, 5},       {"june", DT_MONTH, 6},
    {"july", DT_MONTH, 7},        {"august", DT_MONTH, 8},    {"september", DT_MONTH, 9},
    {"sept", DT_MONTH, 9},        {"october", DT_MONTH, 10},  {"november", DT_MONTH, 11},
    {"december", DT_MONTH, 12},   {"sunday", DT_DAY, 0},      {"monday", DT_DAY, 1},
    {"tuesday", DT_DAY, 2},       {"tues", DT_DAY, 2},        {"wednesday", DT_DAY, 3},
    {"wednes", DT_DAY, 3},        {"thursday", DT_DAY, 4},    {"thur", DT_DAY, 4},
    {"thurs", DT_DAY, 4},         {"friday", DT_DAY, 5},      {"saturday", DT_DAY, 6},
};

const DateWord units[] = {
    {"year", DT_MONTH_UNIT, 12},     {"month", DT_MONTH_UNIT, 1},
    {"fortnight", DT_MINUTE_UNIT, 20160}, {"week", DT_MINUTE_UNIT, 10080},
    {"day", DT_MINUTE_UNIT, 1440},   {"hour", DT_MINUTE_UNIT, 60},
    {"minute", DT_MINUTE_UNIT, 1},   {"min", DT_MINUTE_UNIT, 1},
    {"second", DT_SEC_UNIT, 1},      {"sec", DT_SEC_UNIT, 1},
};

const DateWord otherWords[] = {
    {"tomorrow", DT_MINUTE_UNIT, 1440}, {"yesterday", DT_MINUTE_UNIT, -1440},
    {"today", DT_MINUTE_UNIT, 0},       {"now", DT_MINUTE_UNIT, 0},
    {"this", DT_MINUTE_UNIT, 0},        {"last", DT_UNUMBER, -1},
    {"next", DT_UNUMBER, 2},            {"ago", DT_AGO, 1},
    {"epoch", DT_EPOCH, 0},
};

// Minutes west of Greenwich. A daylight zone carries the standard offset of its
// region; the parser subtracts the daylight hour when it converts. The "zp" zones
// contain digits, which end a word, so the scanner never produces those names.
const DateWord zones[] = {
    {"gmt", DT_ZONE, 0},        {"ut", DT_ZONE, 0},         {"utc", DT_ZONE, 0},
    {"wet", DT_ZONE, 0},        {"bst", DT_DAYZONE, 0},     {"wat", DT_ZONE, 60},
    {"at", DT_ZONE, 120},       {"nft", DT_ZONE, 210},      {"nst", DT_ZONE, 210},
    {"ndt", DT_DAYZONE, 210},   {"ast", DT_ZONE, 240},      {"adt", DT_DAYZONE, 240},
    {"est", DT_ZONE, 300},      {"edt", DT_DAYZONE, 300},   {"cst", DT_ZONE, 360},
    {"cdt", DT_DAYZONE, 360},   {"mst", DT_ZONE, 420},      {"mdt", DT_DAYZONE, 420},
    {"pst", DT_ZONE, 480},      {"pdt", DT_DAYZONE, 480},   {"yst", DT_ZONE, 540},
    {"ydt", DT_DAYZONE, 540},   {"hst", DT_ZONE, 600},      {"hdt", DT_DAYZONE, 600},
    {"cat", DT_ZONE, 600},      {"ahst", DT_ZONE, 600},     {"nt", DT_ZONE, 660},
    {"idlw", DT_ZONE, 720},     {"cet", DT_ZONE, -60},      {"met", DT_ZONE, -60},
    {"mewt", DT_ZONE, -60},     {"mest", DT_DAYZONE, -60},  {"swt", DT_ZONE, -60},
    {"sst", DT_DAYZONE, -60},   {"fwt", DT_ZONE, -60},      {"fst", DT_DAYZONE, -60},
    {"eet", DT_ZONE, -120},     {"bt", DT_ZONE, -180},      {"it", DT_ZONE, -210},
    {"zp4", DT_ZONE, -240},     {"zp5", DT_ZONE, -300},     {"ist", DT_ZONE, -330},
    {"zp6", DT_ZONE, -360},     {"wast", DT_ZONE, -420},    {"wadt", DT_DAYZONE, -420},
    {"jt", DT_ZONE, -450},      {"cct", DT_ZONE, -480},     {"jst", DT_ZONE, -540},
    {"cast", DT_ZONE, -570},    {"cadt", DT_DAYZONE, -570}, {"east", DT_ZONE, -600},
    {"eadt", DT_DAYZONE, -600}, {"gst", DT_ZONE, -600},     {"nzt", DT_ZONE, -720},
    {"nzst", DT_ZONE, -720},    {"nzdt", DT_DAYZONE, -720}, {"idle", DT_ZONE, -720},
    {"dst", DT_DST, 0},
};

// Military zones by letter, "a" .. "z"; "j" is not a zone.
const int militaryZones[26] = {
    60,   120,  180,  240,  300,  360,  420,  480,  540,  INT_MIN, 600,  660,  720,
    -60,  -120, -180, -240, -300, -360, -420, -480, -540, -600,    -660, -720, 0,
};

// Words longer than this are cut; the rest of the word is consumed unread.
constexpr int kMaxWord = 19;

const DateWord *Find(std::span<const DateWord> table, const char *word) {
    for (const DateWord &entry : table) {
        if (std::strcmp(entry.name, word) == 0) return &entry;
    }
    return nullptr;
}

// Month and day names match whole, or by their first three letters when the word
// is an abbreviation.
const DateWord *FindMonthOrDay(const char *word, bool abbreviation) {
    for (const DateWord &entry : monthsAndDays) {
        if (abbreviation ? std::strncmp(entry.name, word, 3) == 0
                         : std::strcmp(entry.name, word) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

DateLexeme Found(const DateWord *entry) { return {entry->token, entry->value}; }

// Looks up a lower-case word of `length` characters; the word may be modified.
DateLexeme LookupWord(char *word, int length) {
    if (std::strcmp(word, "am") == 0 || std::strcmp(word, "a.m.") == 0) {
        return {DT_MERIDIAN, MER_AM};
    }
    if (std::strcmp(word, "pm") == 0 || std::strcmp(word, "p.m.") == 0) {
        return {DT_MERIDIAN, MER_PM};
    }
    bool abbreviation = length == 3 || (length == 4 && word[3] == '.');
    if (length == 4 && word[3] == '.') word[--length] = '\0';

    if (const DateWord *entry = FindMonthOrDay(word, abbreviation)) return Found(entry);
    if (const DateWord *entry = Find(zones, word)) return Found(entry);
    if (const DateWord *entry = Find(units, word)) return Found(entry);
    if (word[length - 1] == 's') {
        word[length - 1] = '\0';
        const DateWord *entry = Find(units, word);
        word[length - 1] = 's';
        if (entry) return Found(entry);
    }
    if (const DateWord *entry = Find(otherWords, word)) return Found(entry);
    if (length == 1 && QelIsLower(word[0]) && militaryZones[word[0] - 'a'] != INT_MIN) {
        return {DT_ZONE, militaryZones[word[0] - 'a']};
    }
    if (std::strchr(word, '.')) {
        char *out = word;
        for (const char *in = word; *in; in++) {
            if (*in != '.') *out++ = *in;
        }
        *out = '\0';
        if (const DateWord *entry = Find(zones, word)) return Found(entry);
    }
    return {DT_ID, 0};
}

// Digits at p: their value, or DT_BAD_NUMBER when it does not fit an int.
DateLexeme ScanNumber(const char **cursor, int token, bool negative) {
    const char *p = *cursor;
    long long value = 0;
    bool tooBig = false;
    for (; QelIsDigit(*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            tooBig = true;
            value = 0;  // keep consuming digits without overflowing
        }
    }
    *cursor = p;
    if (tooBig) return {DT_BAD_NUMBER, 0};
    return {token, static_cast<int>(negative ? -value : value)};
}

DateLexeme ScanWord(const char **cursor) {
    char word[kMaxWord + 1];
    int length = 0;
    const char *p = *cursor;
    for (; QelIsAlpha(*p) || *p == '.'; p++) {
        if (length < kMaxWord) word[length++] = QelToLower(*p);
    }
    word[length] = '\0';
    *cursor = p;
    return LookupWord(word, length);
}

// Skips a comment that opens at p, counting nested parentheses. Returns false when
// the text ends inside it, with p left on the terminating NUL.
bool SkipComment(const char **cursor) {
    const char *p = *cursor;
    int depth = 0;
    do {
        if (*p == '\0') {
            *cursor = p;
            return false;
        }
        if (*p == '(') {
            depth++;
        } else if (*p == ')') {
            depth--;
        }
        p++;
    } while (depth > 0);
    *cursor = p;
    return true;
}

}  // namespace

DateLexeme QelScanDateToken(const char **cursor) {
    const char *&p = *cursor;
    for (;;) {
        while (QelIsSpace(*p)) p++;
        char c = *p;
        if (QelIsDigit(c)) return ScanNumber(&p, DT_UNUMBER, false);
        if (c == '+' || c == '-') {
            p++;
            if (QelIsDigit(*p)) return ScanNumber(&p, DT_SNUMBER, c == '-');
            continue;  // a sign without digits is ignored
        }
        if (QelIsAlpha(c)) return ScanWord(&p);
        if (c == '\0') return {DT_END, 0};
        if (c != '(') {
            p++;
            return {static_cast<unsigned char>(c), 0};
        }
        if (!SkipComment(&p)) return {DT_END, 0};
    }
}
