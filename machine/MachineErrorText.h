#pragma once
// The texts of the machine's error numbers.
#include <cstdint>
#include <string>

// Appends the text of an error number, in the current language, to message;
// a number without a text appends otherText (the link program: nothing; the
// network program: its "undefinition").
void AppendMachineErrorText(std::uint8_t number, std::string& message, const std::string& otherText = {});

// The message shown for an error reply: "E-" + number ("???" for 0) + " " + text.
std::string MachineErrorMessage(std::uint8_t number, const std::string& otherText = {});
