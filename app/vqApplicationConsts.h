#pragma once
// The program's names and folders, and the checks of codes, e-mail and web addresses.
#include <array>
#include <string>

// Size units of FormatByteSize, each 1024 times the one before.
inline constexpr std::array<const char*, 5> SizeUnitNames = {"Bayt", "KB", "MB", "GB", "TB"};

inline constexpr const char* AppProductName = "VelquinSetup";
inline constexpr const char* AppFileVersion = "1.0.0.0";
// The common data folder's own name and the service name prefix of servers.
inline constexpr const char* CommonDataFolderName = "Velquin";
inline constexpr const char* ServerServiceNamePrefix = "VelquinServer";
inline constexpr const char* UISettingsFileName = "UISettings.ini";

// The part of the file name (the program's own when empty) after the first "-", or else after the
// first "_"; empty when there is neither. Folder and extension are ignored.
std::string AppNameSuffix(const std::string& fileName = "");
// "VelquinServer", plus "_" + AppNameSuffix when there is one: VelquinSrv-A1B2 ->
// VelquinServer_A1B2.
std::string ServerServiceName(const std::string& fileName = "");

// <root>/var/lib/Velquin/ (the data folder DATA of every subsystem).
std::string GetCommonDataFolder();
// GetCommonDataFolder + the program's own name + "/", created with every missing level. Throws
// std::runtime_error when it cannot be created.
std::string GetAppDataFolder();
// GetAppDataFolder + "UISettings.ini".
std::string GetUISettingsFileName();

// Trims, upper-cases ASCII letters, maps the Turkish letters Ç Ö Ü Ğ İ Ş (either case, and ı) to
// C O U G I S and keeps only "-", ".", digits and A-Z.
std::string NormalizeCode(const std::string& text);
// Trims and removes every blank, "(" and ")"; a lone "+" becomes empty.
std::string NormalizePhone(const std::string& text);
bool IsValidEMail(const std::string& text);
bool IsValidURL(const std::string& text);
// Longer than `minimum` characters, no "..", "--" or "__", the first ".", "-" and "_" not last,
// only "-", ".", digits, "@", ASCII letters and "_". An empty text is valid when allowed.
bool IsValidCode(const std::string& text, int minimum, bool emptyAllowed);
// At least `minimum` characters; an empty text is valid when allowed.
bool HasMinLength(const std::string& text, int minimum, bool emptyAllowed);
