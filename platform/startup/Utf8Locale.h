#pragma once

// The C library's locale as Qt wants it: UTF-8.
namespace Utf8Locale {

// Where the environment's LC_CTYPE is not UTF-8, sets it to the UTF-8
// locale that Qt would switch to, and each other category to what it was,
// before Qt starts: Qt then finds nothing to switch and nothing to say.
void apply();

}
