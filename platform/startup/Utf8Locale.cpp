#include "Utf8Locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace {

struct Category {
    int id;
    const char* name;
};

constexpr Category otherCategories[] = {
    {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_MESSAGES, "LC_MESSAGES"},
    {LC_PAPER, "LC_PAPER"},
    {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},
    {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
};

bool isUtf8(const char* codeset) { return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0; }

// Qt's choice: the same language in UTF-8, else C's; empty if none is there.
std::string utf8Ctype()
{
    std::string language = std::setlocale(LC_CTYPE, nullptr);
    language = language.substr(0, language.find_first_of(".@")) + ".UTF-8";
    for (const std::string& name : {language, std::string("C.UTF-8"), std::string("C.utf8")}) {
        if (std::setlocale(LC_CTYPE, name.c_str()))
            return name;
    }
    return {};
}

}

// Qt 6.8 makes the same switch itself, with a warning of four lines on
// stderr at every start, where the program promises one line.
void Utf8Locale::apply()
{
    std::setlocale(LC_CTYPE, "");
    if (isUtf8(nl_langinfo(CODESET)))
        return;
    const std::string ctype = utf8Ctype();
    if (ctype.empty())
        return;
    // LC_ALL would override LC_CTYPE, so each category is named alone.
    for (const Category& category : otherCategories) {
        const char* name = std::setlocale(category.id, "");
        setenv(category.name, name ? name : "C", 1);
    }
    unsetenv("LC_ALL");
    setenv("LC_CTYPE", ctype.c_str(), 1);
}
