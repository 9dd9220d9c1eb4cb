// What the drawing suites of the control share: drawings written by python3-ezdxf, a control
// that opens them, calls by member name, and the saved drawing read back by ezdxf.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/instance_table.h"
#include "platform/automation/variant.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/child_process.h"

namespace krt::control {

inline bool HaveEzdxf() {
  return std::filesystem::exists("/usr/bin/python3") &&
         test::RunProgram("/usr/bin/python3", {"-c", "import ezdxf"}).exit_code == 0;
}

// The lines a program printed, without their line ends.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
  return lines;
}

class DrawingFixture : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {scratch_};
  }
  // The python3-ezdxf program run with the path as sys.argv[1]; its output.
  std::string Peer(const std::string& program, const std::string& path) {
    const test::ProgramOutcome peer = test::RunProgram("/usr/bin/python3", {"-c", program, path});
    EXPECT_EQ(peer.exit_code, 0) << peer.err;
    return peer.out;
  }
  // A drawing the program writes to sys.argv[1] (ezdxf imported as ezdxf), in the scratch folder.
  std::string MakeDrawing(const std::string& name, const std::string& program) {
    const std::string path = scratch_ + "/" + name;
    Peer("import ezdxf,sys\n" + program + "\nd.saveas(sys.argv[1])\n", path);
    return path;
  }
  // The drawing opened for writing in a control of that size, fitted as a user first sees it.
  void OpenDrawing(const std::string& path, int width = 400, int height = 300) {
    c_ = Embed(width, height);
    Open(c_, path, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }
  int32_t Call(const char* member, std::vector<platform::Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // The drawing saved now as DXF; its path.
  std::string SavedAsDxf(const std::string& name = "saved.dxf") {
    const std::string out = scratch_ + "/" + name;
    EXPECT_EQ(Call("FileSaveAsDxf", {platform::Variant::Str(out), platform::Variant::I4(0)}), 0);
    return out;
  }
  // The LINEs of the drawing saved now, "x1 y1 x2 y2" each, in drawing order.
  std::vector<std::string> SavedLines() {
    return LinesOf(Peer("import ezdxf,sys\n"
                        "for e in ezdxf.readfile(sys.argv[1]).modelspace().query('LINE'):\n"
                        "  print('%g %g %g %g' % (round(e.dxf.start.x,9),round(e.dxf.start.y,9),"
                        "round(e.dxf.end.x,9),round(e.dxf.end.y,9)))\n",
                        SavedAsDxf()));
  }
  InstanceRecord* Record() { return GetInstanceRecord(c_->instance_index()); }

  KrtcustomCtrl* c_ = nullptr;
};

}  // namespace krt::control
