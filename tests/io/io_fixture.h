#pragma once
// IO modules on a plain process image, the IO layer checked out over them, and a pendant
// recorder for the messages the boards send.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../ethercat/process_image.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/controller_state.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "pendant_recorder.h"

namespace iotest {

// One module: its variables at fixed offsets of its own image.
struct Module {
    enum Layout { WORD16, BYTES, WORD32, NONE };

    // Word boards: outputs at 0, inputs at 8, analog outputs at 16.., analog inputs at 32..
    // Byte boards: output byte k at k - 1, input byte k at 8 + k - 1.
    Module(const std::string& type, Layout layout, int bytes = 2, int analog = 0) : image(128)
    {
        base.name = type;
        switch (layout) {
        case WORD16:
            base.IoOut_16Bit = image.at<uint16_t>(0);
            base.IoIn_16Bit = image.at<uint16_t>(8);
            break;
        case WORD32:
            base.IoOut_32Bit = image.at<uint32_t>(0);
            base.IoIn_32Bit = image.at<uint32_t>(8);
            break;
        case BYTES:
            for (int k = 0; k < bytes; ++k) {
                base.IoOut_8Bit.push_back(image.at<uint8_t>(static_cast<size_t>(k)));
                base.IoIn_8Bit.push_back(image.at<uint8_t>(8 + static_cast<size_t>(k)));
            }
            break;
        case NONE: break;
        }
        for (int k = 0; k < analog; ++k) {
            base.IoAnaOut.push_back(image.at<uint16_t>(16 + 2 * static_cast<size_t>(k)));
            base.IoAnaIn.push_back(image.at<uint16_t>(32 + 2 * static_cast<size_t>(k)));
        }
        handle = std::make_unique<SlaveHandle>(&base);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    uint64_t outWord(size_t width = 2) const { return image.value(0, width); }
    void setInWord(uint64_t v, size_t width = 2) { image.setValue(8, width, v); }
    uint8_t outByte(int k) const { return image.byte(static_cast<size_t>(k) - 1); }
    uint16_t anaOut(int k) const { return static_cast<uint16_t>(image.value(16 + 2 * static_cast<size_t>(k - 1), 2)); }
    void setAnaIn(int k, uint16_t v) { image.setValue(32 + 2 * static_cast<size_t>(k - 1), 2, v); }

    ectest::ProcessImage image;
    Slave::SlaveBase base;
    std::unique_ptr<SlaveHandle> handle;
};

inline std::unique_ptr<Module> korval(const std::string& type = "KORVAL_IO_A1")
{
    return std::make_unique<Module>(type, Module::WORD16, 2, 2);
}

class IoLayerTest : public ::testing::Test {
protected:
    IoLayerTest()
    {
        resetIoLayer();
        fillSlaveTypeMaps();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }
    ~IoLayerTest() override
    {
        resetIoLayer();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }

    // The layer over the modules, as with the servo bus up.
    void checkout(const std::vector<Module*>& modules, bool busUp = true, int simu = 0)
    {
        std::vector<SlaveHandle*> handles;
        for (Module* m : modules) handles.push_back(m->handle.get());
        IO_Extension_Checkout(handles, busUp, simu);
    }

    testsupport::PendantRecorder pendant;
};

}  // namespace iotest
