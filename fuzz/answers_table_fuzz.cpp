// An answers table file (".cds") as found beside a questionnaire, perhaps made or changed by
// another program: opened (with whatever it holds that tavlo did not make removed), every cell
// of every row read, then one row stored and the metadata written, as a download does.

#include "fuzz/fuzz_support.h"
#include "platform/answers_table.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = FuzzScratchFolder() + "/answers.cds";
    std::error_code ignored;
    // A journal left by the previous input must not be played back into this one.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix, ignored);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    AnswersTable table;
    try {
        table.Open(path);
        TDateTime date = 0;
        for (table.First(); !table.Eof(); table.Next())
            for (int i = 0; i < table.FieldCount(); ++i) {
                table.AsString(i);
                table.TryAsDateTime(i, date);
            }
        table.StartTransaction();
        table.Append();
        for (const TDBFieldDef &field : table.Fields())
            table.SetAsString(field.Index, field.DataType == ftDate || field.DataType == ftDateTime ? "2024-03-01" : "12");
        table.Post();
        table.SetMeta("last_response_date", "20240301120000");
        table.Commit();
    } catch (const std::exception &) {
        // Refused or not convertible: said in a message, which is all a hostile file may cause.
    }
    return 0;
}
