#pragma once
// The setup program's language: Japanese or English by the system's language,
// and the file name of the language module to load.
#include <string>

constexpr int kSetupNoLanguage = 0;
constexpr int kSetupEnglish = 1033;
constexpr int kSetupJapanese = 1041;

// "JPN" or "jpn" gives 1041, "ENU" or "enu" 1033, anything else 0 (only the first three letters count).
int SetupLanguageOf(const std::string& localeAbbrev);
// "inst_qmr.jpn" or "inst_qmr.enu"; for language 0 the module of the system's
// language, empty when the system names none.
std::string SetupModuleFileName(int language, const std::string& localeAbbrev);
