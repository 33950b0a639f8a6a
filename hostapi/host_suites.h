// Host suites the plug-in acquires by name and version through SPBasicSuite.
// Each is a table of host functions; SPErr results are 0 on success.
// (The dialog manager's suites are declared in adm_*.h.)
#pragma once

#include "hostapi/plugin_api.h"

extern "C" {

// ---- names and versions ----
inline constexpr const char* kADMBasicSuite = "ADM Basic Suite";
inline constexpr int32 kADMBasicSuiteVersion = 3;
inline constexpr const char* kSPPluginsSuite = "SP Plug-ins Suite";
inline constexpr int32 kSPPluginsSuiteVersion = 4;
inline constexpr const char* kSPFilesSuite = "SP Files Suite";
inline constexpr int32 kSPFilesSuiteVersion = 3;
inline constexpr const char* kPSGetPathSuite = "Photoshop GetPath Suite for Plug-ins";
inline constexpr int32 kPSGetPathSuiteVersion = 1;
inline constexpr const char* kPSChannelPortsSuite = "Photoshop ChannelPorts Suite for Plug-ins";
inline constexpr int32 kPSChannelPortsSuiteVersion = 3;

// ---- ADM Basic: messages for the user ----
struct ADMBasicSuite3 {
    void(VELUM_HOSTCALL* Beep)();
    void(VELUM_HOSTCALL* MessageAlert)(const char* text);
    void(VELUM_HOSTCALL* ErrorAlert)(const char* text);
};

// ---- SP Plug-ins: the file of a loaded plug-in ----
struct SPPluginsSuite4 {
    SPErr(VELUM_HOSTCALL* GetPluginFileSpecification)(SPPluginRef plugin,
                                                      SPPlatformFileSpecification* fileSpec);
    SPErr(VELUM_HOSTCALL* GetPluginName)(SPPluginRef plugin, const char** name);
};

// ---- SP Files: lists of files ----
struct SPFileListOpaque;
using SPFileListRef = SPFileListOpaque*;
struct SPFileListIteratorOpaque;
using SPFileListIteratorRef = SPFileListIteratorOpaque*;
struct SPFileOpaque;
using SPFileRef = SPFileOpaque*;

struct SPFilesSuite3 {
    SPErr(VELUM_HOSTCALL* NewFileList)(SPFileListRef* fileList);
    SPErr(VELUM_HOSTCALL* DeleteFileList)(SPFileListRef fileList);
    // Adds every file below the folder (recursively); the files of one folder
    // are listed together.
    SPErr(VELUM_HOSTCALL* AddFiles)(SPFileListRef fileList, const SPPlatformFileSpecification* folder);
    SPErr(VELUM_HOSTCALL* NewFileListIterator)(SPFileListRef fileList, SPFileListIteratorRef* iter);
    // *file becomes null after the last file.
    SPErr(VELUM_HOSTCALL* NextFile)(SPFileListIteratorRef iter, SPFileRef* file);
    SPErr(VELUM_HOSTCALL* DeleteFileListIterator)(SPFileListIteratorRef iter);
    SPErr(VELUM_HOSTCALL* GetFileSpecification)(SPFileRef file, SPPlatformFileSpecification* fileSpec);
};

// ---- GetPath: a file specification as path text ----
struct PSGetPathSuite1 {
    // Writes at most maxLength bytes including the terminating zero.
    SPErr(VELUM_HOSTCALL* GetPathName)(const SPPlatformFileSpecification* fileSpec, char* path,
                                        int32 maxLength);
};

// ---- ChannelPorts: reading a channel's pixels ----
struct PSChannelPortsSuite3 {
    SPErr(VELUM_HOSTCALL* CountLevels)(PIChannelPort port, int32* count);
    SPErr(VELUM_HOSTCALL* GetDepth)(PIChannelPort port, int32 level, int32* depth);
    SPErr(VELUM_HOSTCALL* GetDataBounds)(PIChannelPort port, int32 level, VRect* bounds);
    SPErr(VELUM_HOSTCALL* CanRead)(PIChannelPort port, Boolean* canRead);
    SPErr(VELUM_HOSTCALL* CanWrite)(PIChannelPort port, Boolean* canWrite);
    // Reads the rectangle of the level into dest; *rect may shrink to what was read.
    SPErr(VELUM_HOSTCALL* ReadPixelsFromLevel)(PIChannelPort port, int32 level, VRect* rect,
                                                const PixelMemoryDesc* dest);
    // Reads the channel's readRect (source coordinates, normally scaling->sourceRect)
    // resampled so that scaling->sourceRect maps onto scaling->destinationRect; the
    // destination rectangle's pixels are written to dest (its (0, 0) is dest's origin).
    SPErr(VELUM_HOSTCALL* ReadScaledPixels)(PIChannelPort port, VRect* readRect,
                                             const PSScaling* scaling, const PixelMemoryDesc* dest);
};

}  // extern "C"
