/*
 * Escapes one export field: line breaks become "&CR;"/"&LF;" markers, then the delimiter is kept
 * out of the field.
 */
#include "engine/answers/export_text.h"

#include "foundation/text_utils.h"

std::string EscapeExportText(const std::string &text, const std::string &delimiter,
                             const std::string &commaReplacement)
{
    std::string s = text;
    ReplaceAllIgnoringCase(s, "\r\n", "&CR;&LF;");
    ReplaceAllIgnoringCase(s, "\r", "&CR;");
    ReplaceAllIgnoringCase(s, "\n", "&LF;");
    // Runs before the delimiter step, so with a "," delimiter and a replacement, no comma is left
    // for the CSV quoting.
    if (!commaReplacement.empty())
        ReplaceAllIgnoringCase(s, ",", commaReplacement);
    if (delimiter != ",") {
        ReplaceAllIgnoringCase(s, delimiter, "[Deliminator]");
        return s;
    }
    return QuoteCSVField(s, true, "");
}
