// Texts that SetConfig hands to the library's configuration, checked against
// how the library's reader parses the file it writes back: one line per key,
// "name = value", a name ending at a space, "=" or "#", "[name]" starting a
// section, leading spaces and "=" and trailing spaces dropped from a value.
#pragma once

#include <cstddef>

// The longest section name that the library's 256-byte "[name]" buffer holds
// whole.
constexpr size_t CONFIG_SECTION_NAME_MAX = 253;

// 1 when the n bytes of text, as a key or section name, read back as this one
// name: not empty, no NUL, well-formed characters, and none of the spaces,
// line ends, "=", "#", "[" or "]" that end a name or start a comment or a
// section.
int config_name_ok(const char *text, size_t n);

// The form in which a value is written: every line end (CR or LF) becomes a
// space, then what the reader drops around a value (leading spaces and "=",
// trailing spaces) is dropped, so that the value reads back the same before
// and after the file is written. The text ends at its first NUL, as the
// library takes it. Writes the form to out (room for strlen(text) + 1 bytes)
// and gives its length, or -1 when the text holds a character cut off or
// malformed, which the reader would not give back as written.
long config_value_form(const char *text, char *out);
