// The scanner of the free-form date parser: turns date text into the tokens of the
// date grammar, with the keyword tables of month, day, unit and zone names.
#pragma once

// Tokens of the date grammar. The characters ":", "/" and "," (and any other
// character the scanner does not know) are tokens under their own codes; 0 ends
// the input.
enum DateToken : int {
    DT_END = 0,
    DT_AGO = 257,   // "ago"
    DT_DAY,         // weekday name; value 0 (Sunday) .. 6
    DT_DAYZONE,     // daylight-time zone; value minutes west of its standard time
    DT_ID,          // any other word
    DT_MERIDIAN,    // value MER_AM or MER_PM
    DT_MINUTE_UNIT, // value in minutes
    DT_MONTH,       // value 1 .. 12
    DT_MONTH_UNIT,  // value in months
    DT_SEC_UNIT,    // value 1
    DT_SNUMBER,     // digits after "+" or "-"; signed value
    DT_UNUMBER,     // digits, "last" (-1) or "next" (2)
    DT_ZONE,        // standard-time zone; value minutes west
    DT_EPOCH,       // "epoch"
    DT_DST,         // "dst"
    DT_BAD_NUMBER,  // digits whose value does not fit an int; no rule accepts it
};

enum Meridian : int { MER_AM, MER_PM, MER_24 };

struct DateLexeme {
    int token; // a DateToken or a character code
    int value; // meaning depends on the token (see DateToken)
};

// Scans the next token at *cursor and advances it. At the end of the text the
// cursor stays on the terminating NUL, so DT_END repeats.
DateLexeme QelScanDateToken(const char **cursor);
