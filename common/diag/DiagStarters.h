// Who runs a diagnostics sink, under which module name. Every sink has the vendor key
// "Kestrelon". The configuration panels and the scanning-application module have none.
#pragma once

inline constexpr wchar_t DIAG_VENDOR_KEY[] = L"Kestrelon";

struct DiagSinkStarter {
  const wchar_t* deliverable;
  const wchar_t* moduleName;
};

inline constexpr DiagSinkStarter DIAG_SINK_STARTERS[] = {
    {L"lmn45halsvc", L"LMN45HAL"},
    {L"lmn45lld", L"LMN45"},
    {L"lmn45halinproc", L"lmn45halinprocHAL"},
    {L"zelfirmtool", L"ZELFWUpdater"},
};

// The module name of a deliverable's sink, or null for a deliverable without one.
const wchar_t* DiagModuleNameOf(const wchar_t* deliverable);
// Starts the deliverable's sink (vendor key and its module name); nothing for one without.
void StartDeliverableDiagSink(const wchar_t* deliverable);
