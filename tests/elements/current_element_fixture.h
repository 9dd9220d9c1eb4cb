// A read-write design for the current element's edits: elements written by the builders or
// word by word, the file's current element bound to one of them, the words read back from the
// disk and the undo journal's kinds.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_state.h"
#include "engine/elements/current_element.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"
#include "tests/elements/builder_fixture.h"

namespace krt::test {

class CurrentElementTest : public BuilderTest {
 protected:
  // Hosts size the journal at start-up; these tests read what the edits journal.
  void SetUp() override {
    BuilderTest::SetUp();
    AllocateUndoJournal("64");
  }
  AttachedFileNode* Master() { return Record()->AttachedFiles; }
  FileBlock* File() { return Master()->File; }
  // Appends the chain at the end of the design; its position.
  int Append(ElementChain& chain) {
    ArmElementAppend();
    return AppendChainToAttachedFile(kInstance, Master(), &chain, 0);
  }
  // Appends the words of a builder's element (from its position to its end).
  int AppendWords(const DesignBuilder& b, int at, int end) {
    ElementChain chain;
    std::vector<uint16_t> w(b.Words().begin() + at, b.Words().begin() + end);
    EXPECT_EQ(ReadElementsFromBuffer(w.data(), static_cast<int32_t>(2 * w.size()), &chain), 0);
    SetChainFileKind(chain, File()->Kind);
    return Append(chain);
  }
  int AppendSpec(const ElementSpec& spec) {
    DesignBuilder b(File()->Kind == kKindDgn3d);
    int at = b.Element(spec);
    return AppendWords(b, at, b.Size());
  }
  CurrentElement* Current(int position) {
    CurrentElement* c = FileCurrentElement(Record());
    c->SetFromFilePosition(File(), position, Master());
    return c;
  }
  // The element at the position as the file on disk holds it.
  std::vector<uint16_t> DiskElement(int position) {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(2 * position);
    uint16_t head[2] = {};
    in.read(reinterpret_cast<char*>(head), 4);
    std::vector<uint16_t> e(static_cast<size_t>(head[1]) + 2);
    in.seekg(2 * position);
    in.read(reinterpret_cast<char*>(e.data()), static_cast<std::streamsize>(2 * e.size()));
    return e;
  }
  std::vector<int> JournalKinds() {
    std::vector<int> kinds;
    const UndoJournal& j = GetUndoJournal();
    for (int i = 0; i < j.UndoCount; ++i) kinds.push_back(j.Records[static_cast<size_t>(i)].Kind);
    return kinds;
  }
  void ClearJournal() { ClearUndoJournal(kInstance); }
  void Close() { CloseInstance(kInstance); }
};

}  // namespace krt::test
