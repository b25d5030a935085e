#pragma once
// Shared routines of every subsystem: folders and paths, copying and deleting, checksums, version
// texts, text helpers, command-line tests and the log call.
//
// Text is UTF-8. Folder results end with "/" unless empty. Every routine may be called from any
// thread; none of them keeps state except the test overrides of the process identity.
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/RtcTypes.h"

// ---- Log -------------------------------------------------------------------------------------

// The one log call of the program. The log facility is off for the whole run: it returns at once
// and writes nothing.
void vqLog(const std::string& text, const std::string& category = "");

// ---- Text ------------------------------------------------------------------------------------

// Replaces every occurrence of `searched` (ASCII case ignored) by `replacement`, searching again
// from the start after each replacement. An empty `searched` changes nothing.
std::string ReplaceTextAll(const std::string& searched, const std::string& replacement,
                           const std::string& source);
// The decimal text of n with "0"s in front up to `width` characters.
std::string ZeroPad(uint8_t width, int64_t n);
// Three decimal digits per byte: {7, 200} -> "007200".
std::string BytesToDigits(const RtcByteArray& bytes);
// The reverse of BytesToDigits; a group that is no number ends the conversion with a 0 byte.
RtcByteArray DigitsToBytes(const std::string& text);
// "1,023 Bayt", "1.00 MB"... with the user's LC_NUMERIC separators; units up to `largestUnit`
// (0 Bayt .. 4 TB), a negative `largestUnit` gives the plain number of bytes.
std::string FormatByteSize(int largestUnit, int64_t size);

// ---- Folders ---------------------------------------------------------------------------------

// Special folder ids (the Windows CSIDL numbers, mapped onto the Linux tree).
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;         // user's desktop
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;  // all users' desktop (launcher folder)
constexpr int CSIDL_COMMON_APPDATA = 0x0023;           // <root>/var/lib/
constexpr int CSIDL_WINDOWS = 0x0024;                  // <root>/etc/
constexpr int CSIDL_SYSTEM = 0x0025;                   // <root>/etc/velquin/
constexpr int CSIDL_PROGRAM_FILES = 0x0026;            // <root>/opt/

// Trims blanks, appends "/" when missing, then turns every "\" into "/". Empty stays empty.
std::string NormalizeFolder(const std::string& path);
bool FolderExists(const std::string& path);
// Creates every missing level; errors are ignored. True when the whole path exists afterwards.
bool CreateFolders(const std::string& path);
// The folder for a CSIDL_* id, normalised; empty for an unknown id or when there is none.
std::string GetSpecialFolder(int id);
std::string GetCommonDesktopFolder();
std::string GetUserDesktopFolder();
std::string GetProgramFilesFolder();
std::string GetWindowsFolder();
// $TMPDIR, else $XDG_RUNTIME_DIR, else /tmp; normalised.
std::string GetTempFolder();
// GetTempFolder + name (the program's own name when empty), normalised. Only named, not created:
// create it with vq::PreparePrivateFolder.
std::string GetTempAppFolder(const std::string& name);

// ---- Files -----------------------------------------------------------------------------------

// Deletes a file that can be opened for reading; a symbolic link is removed as a link.
bool DeleteFileForced(const std::string& fileName);
// Deletes a folder tree. Links inside are removed as links and never followed; a path that is a
// link itself is removed as a link. True when the folder no longer exists.
bool DeleteFolder(const std::string& path);
// DeleteFolder for a directory, DeleteFileForced otherwise.
bool DeletePath(const std::string& path);

// Called after each failed attempt of CopyFileSafe, with the number of failures so far; the
// default sleeps 1000 ms.
using TCopyRetryWait = std::function<void(int failures)>;
// Copies in 4816-byte blocks, moving an existing destination aside to "<name>_<0..999>.tmp"
// first, with up to retries + 1 attempts; when every attempt fails the old destination is put
// back. The destination gets the source's permission bits. Never throws.
bool CopyFileSafe(const std::string& source, const std::string& destination, int retries,
                  const TCopyRetryWait& wait = {});

// ---- Checksums -------------------------------------------------------------------------------

// CRC-32 (IEEE 802.3) of the bytes from the current position to the end, read in 1 MiB chunks.
uint32_t StreamCRC32(std::istream& stream);
uint32_t StreamCRC32(int fd);
// CRC-32 of the text converted to Windows code page 1254 (unmappable characters become "?").
uint32_t TextCRC32(const std::string& text);

// ---- Versions --------------------------------------------------------------------------------

// "major.minor.release.build" from the file's ".vqversion" ELF section; "1.0.0.0" without one.
std::string GetFileVersionFull(const std::string& fileName);
// "3.125" for 3.1.2.5, "1.1" for 1.10.0.0; "0.0.0.0" without version information.
std::string GetFileVersionShort(const std::string& fileName);

// ---- Command line and services ---------------------------------------------------------------

// The service this program runs as: always empty for the setup. Logs "Service Name: ".
std::string GetServiceName();
// True when the named service is starting; false on any failure or an empty name.
bool IsServiceStarting(const std::string& serviceName);
// False when started with -INSTALL or -UNINSTALL (or "/"), or as a starting service.
bool IsDesktopRun();
// The command line contains " -K SERVICE" or " -UI" (case ignored).
bool HasServiceSwitch();
// The command line contains "-RDP" (case ignored).
bool HasRDPSwitch();
// A readable file "<own path without extension>.rha" exists.
bool HasRhaMarker();

namespace vq {

// Trims characters up to and including blank (as the Windows runtime does).
std::string Trim(const std::string& text);
// ASCII-only upper case.
std::string UpperAscii(std::string text);
// UTF-8 to code points and back; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::u32string& text);
// Number of characters of a UTF-8 text.
size_t CharLength(const std::string& text);

// The separators FormatByteSize uses.
struct TNumberSeparators {
  std::string Thousands = ",";
  std::string Decimal = ".";
};
// LC_NUMERIC of the environment; the "C"/POSIX locale (no grouping) gives "," and ".".
TNumberSeparators UserNumberSeparators();
std::string FormatByteSize(int largestUnit, int64_t size, const TNumberSeparators& separators);

// Creates `folder` owner-only (0700) and returns it normalised. When the name exists as a link,
// is not a directory of ours or cannot be made private, a fresh "<folder>.XXXXXX" (mkdtemp) is
// returned instead. Empty when nothing could be created.
std::string PreparePrivateFolder(const std::string& folder);

// The user who asked for an elevated run (PKEXEC_UID, else SUDO_UID), when running as root.
struct TInvokingUser {
  unsigned Uid = 0;
  unsigned Gid = 0;
  std::string Home;
};
std::optional<TInvokingUser> InvokingUser();

// The version section's text of an ELF file image; nullopt when absent or malformed. The reader
// fills `size` bytes at `offset` and returns false past the end.
using TElfReader = std::function<bool(uint64_t offset, void* buffer, size_t size)>;
std::optional<std::string> ReadElfVersionText(const TElfReader& read);
// Four version numbers from "a.b.c.d" (each 0..65535); nullopt otherwise.
std::optional<std::vector<unsigned>> ParseVersionText(const std::string& text);

// The process's own executable (/proc/self/exe) and arguments (/proc/self/cmdline, without the
// program). Tests may override them; std::nullopt restores the real values.
std::string ProgramFileName();
std::vector<std::string> ProgramArguments();
void OverrideProgramFileName(std::optional<std::string> fileName);
void OverrideProgramArguments(std::optional<std::vector<std::string>> arguments);
// The program's whole command line as Windows shows it: program and arguments joined by blanks,
// arguments holding a blank in double quotes.
std::string CommandLine();
// A switch given as "-name" or "/name", case ignored.
bool HasCommandLineSwitch(const std::string& name);

// The service state probe behind IsServiceStarting (the service manager installs it). Without
// one every service counts as not starting.
using TServiceStartingProbe = std::function<bool(const std::string& serviceName)>;
void SetServiceStartingProbe(TServiceStartingProbe probe);

}  // namespace vq
