#pragma once

#include <unzip.h>

#include <string>

// The theme archive password: a fixed value of the .kvr format.
extern const char* const kThemeArchivePassword;

// Installs a theme archive into targetFolder, unpacked by the unzip library
// "arch.DLL" (see CThemeInstall).
// False when the library is missing, has the wrong version or does not load;
// true once the unpacking call was made, whatever its result.
bool UnzipArchive(std::string& archivePath, std::string& targetFolder);
void UnzipFreeBuffers();
// The library's result of the last UnzipArchive that reached it (0: success).
int UnzipLastResult();

int WINAPI UnzipPrintCallback(LPSTR text, unsigned long length);
int WINAPI UnzipReplaceCallback(LPSTR fileName);
int WINAPI UnzipPasswordCallback(LPSTR buffer, int size, LPCSTR prompt, LPCSTR entryName);
void WINAPI UnzipMessageCallback(unsigned long uncompressed, unsigned long compressed, unsigned factor,
                                 unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute,
                                 char mark, LPSTR name, LPSTR method, unsigned long crc, char encrypted);
