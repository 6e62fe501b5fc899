// The production detail's files: any schema text reads as the production
// table's six columns or as none, whatever the machine's name; any text
// table reads as rows of six fields that write back and read again as the
// same rows; any target quantity text is a quantity only when it is digits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lan-core/ProductionDetail.h"

namespace pd = productiondetail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const auto own = pd::ReadSchema(bytes);
    FuzzRequire(!own || own->size() == 6, "a schema is the table's six columns");
    if (const auto schema = pd::MachineSchema("EMB 1", bytes)) {
        const auto columns = pd::ReadSchema(*schema);
        FuzzRequire(!columns || columns->size() == 6, "a machine's schema is the table's six columns");
    }

    // The shipped columns, for the text table.
    static const std::string shipped = "[$edc]\r\nField1=Head,integer,6\r\nField2=Production,integer,16\r\n"
                                       "Field3=ThreadBreak,integer,18\r\nField4=PerHour,decimal,20\r\n"
                                       "Field5=Per8Hours,decimal,20\r\nField6=Per16Hours,decimal,20\r\n";
    static const std::vector<pd::TColumn> columns = *pd::ReadSchema(shipped);
    const auto rows = pd::ReadTextTable(columns, bytes);
    for (const auto& row : rows)
        FuzzRequire(row.size() == columns.size(), "a row has a field per column");
    const std::string written = pd::WriteTextTable(columns, rows);
    FuzzRequire(pd::ReadTextTable(columns, written) == rows, "a written table reads back as the same rows");

    const std::string text = bytes.substr(0, 16);
    if (const auto quantity = pd::ParseLotSize(text))
        FuzzRequire(pd::AllDigits(text) && !text.empty() && *quantity >= 0, "a quantity is digits");
    return 0;
}
