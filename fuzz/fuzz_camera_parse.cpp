// Fuzzes the camera answer parsers of the three protocol kinds: the first byte picks the kind
// and the protocol settings (one or several targets, target form, tool and frame fields, a
// frame header), the rest is the camera's text. No answer may crash, hang or leak.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/log/elog.h"
#include "vision/camera_link.h"
#include "vision/vision_param.h"

namespace {

struct Scratch {
    Scratch()
    {
        char dir[] = "/tmp/fuzz_camera_XXXXXX";
        if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
        elog_set_output_on(false);
        param = std::make_unique<VisionSpace::VisionParam>(0, 0);
        link = std::make_unique<VisionSpace::CameraLink>(param.get());
    }
    std::unique_ptr<VisionSpace::VisionParam> param;
    std::unique_ptr<VisionSpace::CameraLink> link;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (size < 1) return 0;
    VisionSpace::CameraLink& link = *scratch.link;
    const uint8_t pick = data[0];
    VisionSpace::VisionProtocolSettings& p = link.linkSettings().protocol;
    p.singleTarget = (pick & 1) != 0;
    p.type = (pick >> 1) & 3;
    p.hasTCS = (pick & 8) != 0;
    p.hasUCS = (pick & 16) != 0;
    p.frameHeader = (pick & 32) != 0 ? "S" : "";
    p.endMark = (pick & 32) != 0 ? "E" : "$";
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The parser the link's receive task picks for the protocol kind, with that kind set.
    switch (pick >> 6) {
    case 0:
    case 1:
        p.kind = VisionSpace::KIND_TEXT;
        link.analyzeRecvData(text, pick & 3);
        break;
    case 2:
        p.kind = VisionSpace::KIND_ADTECH;
        link.parseAdtechData(text);
        break;
    default:
        p.kind = VisionSpace::KIND_QUILO;
        link.parsePalletData(text);
        break;
    }
    link.clearTargets();
    return 0;
}
