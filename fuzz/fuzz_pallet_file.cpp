// Fuzzes the pallet parameter file reader: any text that parses as JSON is applied entry by
// entry to pallet units, whose piece offsets are then built and queried. No input may crash,
// hang on a huge count, or leave a unit whose queries read outside its layers.
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/config/json_file.h"
#include "foundation/log/elog.h"
#include "pallet/pallet_entry.h"
#include "pallet/pallet_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The unit's warnings go nowhere here.
    static bool quiet = (elog_set_output_on(false), true);
    (void)quiet;
    // The controller's reader of the file: a bare reader with a stack limit throws at the limit.
    Json::Value doc;
    if (!jsonutil::parseJsonText(std::string(reinterpret_cast<const char*>(data), size), doc)) return 0;
    const Json::Value* pallets = &doc;
    if (doc.isObject() && doc.isMember("pallet")) pallets = &doc["pallet"];
    if (!pallets->isObject()) return 0;
    PalletUnit unit;
    for (const std::string& name : pallets->getMemberNames()) {
        PalletUnit next(unit);
        applyPalletEntry(next, (*pallets)[name]);
        unit = next;
        const int total = unit.getTotalWpNum();
        PalletPos pose{};
        for (int n : {-1, 0, 1, total / 2, total, total + 1})
            for (int kind = 0; kind < 3; ++kind) {
                (void)unit.getWorkpiecePos(n, 0, kind, pose);
                (void)unit.getWorkpiecePos(n, 1, kind, pose);
            }
        int layer = 0, index = 0;
        unit.getWorkpieceLocation(total, layer, index);
        (void)unit.getWorkpieceNum(layer, index);
        for (int g = 0; g < 9; ++g) {
            std::vector<Pallet::EachPos> each;
            (void)unit.graphicHolder(g).getEachVec(each);
        }
    }
    return 0;
}
