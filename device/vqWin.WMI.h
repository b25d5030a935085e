#pragma once
// WMI queries answered on Linux by the WQL reader and class providers of this folder
// (vqWql.h, vqWmiProviders.h), read under the system-information root (vqSysInfo.h).
#include <string>

#include "platform/RtcValue.h"

// Runs a WQL query into Rec: Rec is cleared and switched to auto-create; each property becomes
// an array field whose element i is the text of object i (null stays null). Array values come
// as their elements joined by "|". Count is the number of objects. True when the query ran,
// also with no objects; false for a query the layer cannot answer. Serialised process-wide;
// never raises.
bool WMIQueryToRecord(TRtcRecord& Rec, int& Count, const std::string& SQL);
