// The DWG and V8 documents that an instance's attached files hold.
#pragma once

namespace krt {

class DwgDocument;
class V8File;
struct AttachedFileNode;

// The document of a drawing or V8 design, null when it cannot be made.
DwgDocument* CreateDwgDocument(int instance, const char* name, int mode, AttachedFileNode* node);
void CloseDwgDocument(DwgDocument* document);
void FreeDwgDocument(DwgDocument* document);
V8File* CreateV8File(int instance, const char* name, int mode, AttachedFileNode* node);
void FreeV8File(V8File* file);
// Releases the DWG kit's process-wide state.
void ShutdownDwgKit();

}  // namespace krt
