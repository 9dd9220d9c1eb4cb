// The name a design keeps for an attached file in a field of fixed size. A name is never cut
// to fit: a name cut short names some other file, or none, the next time the design opens.
#pragma once

#include <string>

namespace krt {

// The text of the message a name that fits in no form gives, followed by the name.
inline constexpr char kNameTooLongText[] = "Name too long to store: ";

// The name to store in a field of `chars` characters: `given` as the caller spelled it when it
// fits; else the file's path relative to the master's folder, when the file lies in that folder
// or below it and that path fits; else "" (the caller refuses the attachment and says so with
// ReportNameTooLong). `resolved` is the file's path as it was found or opened.
std::string FitStoredName(const std::string& given, const std::string& resolved,
                          const std::string& master, size_t chars);

// Tells the user the name could not be stored, through the instance's host.
void ReportNameTooLong(int instance, const std::string& name);

}  // namespace krt
