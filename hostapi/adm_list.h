// ADM List Suite and ADM Entry Suite: the entries of a popup item.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMListSuite = "ADM List Suite";
inline constexpr int32 kADMListSuiteVersion = 3;
inline constexpr const char* kADMEntrySuite = "ADM Entry Suite";
inline constexpr int32 kADMEntrySuiteVersion = 2;

struct ADMListSuite3 {
    // Inserts a new entry (empty text, id 0) before position index; an index
    // beyond the end appends. Null on failure.
    ADMEntryRef(VELUM_HOSTCALL* InsertEntry)(ADMListRef list, int32 index);
    void(VELUM_HOSTCALL* RemoveEntry)(ADMListRef list, int32 index);
    int32(VELUM_HOSTCALL* NumberOfEntries)(ADMListRef list);
    // The entry at a position, or null.
    ADMEntryRef(VELUM_HOSTCALL* IndexEntry)(ADMListRef list, int32 index);
    // The first entry with this id, or null.
    ADMEntryRef(VELUM_HOSTCALL* GetEntry)(ADMListRef list, int32 entryID);
    // The first entry with exactly this text, or null.
    ADMEntryRef(VELUM_HOSTCALL* FindEntry)(ADMListRef list, const char* text);
    // Selects the first entry with exactly this text; no match changes nothing.
    void(VELUM_HOSTCALL* SelectByText)(ADMListRef list, const char* text);
    // The entry the popup shows: the selected one, or the first entry while
    // none has been selected; null for an empty list.
    ADMEntryRef(VELUM_HOSTCALL* GetActiveEntry)(ADMListRef list);
};

struct ADMEntrySuite2 {
    void(VELUM_HOSTCALL* SetText)(ADMEntryRef entry, const char* text);
    // Copies at most maxLength bytes including the terminating zero.
    void(VELUM_HOSTCALL* GetText)(ADMEntryRef entry, char* text, int32 maxLength);
    void(VELUM_HOSTCALL* SetID)(ADMEntryRef entry, int32 entryID);
    int32(VELUM_HOSTCALL* GetID)(ADMEntryRef entry);
    int32(VELUM_HOSTCALL* GetIndex)(ADMEntryRef entry);
    ADMListRef(VELUM_HOSTCALL* GetList)(ADMEntryRef entry);
    // A popup has one selected entry: selecting one deselects the others.
    void(VELUM_HOSTCALL* Select)(ADMEntryRef entry, ADMBoolean select);
    ADMBoolean(VELUM_HOSTCALL* IsSelected)(ADMEntryRef entry);
};

}  // extern "C"
