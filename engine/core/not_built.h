// The mark a service leaves when its road into the engine is not built yet.
//
// A service that cannot do its work yet calls ReportNotBuilt with its own name and returns
// without pretending success; the control turns the mark into the automation error of the member
// that reached it. Only the first mark of a call counts.
#pragma once

#include <string>

namespace krt {

void ReportNotBuilt(const char* service);
// ReportNotBuilt, for a service that answers with a code: gives kServiceNotBuilt.
int NotBuiltResult(const char* service);
// The first service marked since the last clear; "" when none was.
const std::string& NotBuiltService();
void ClearNotBuilt();

}  // namespace krt
