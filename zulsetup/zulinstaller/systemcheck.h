// The systems the installer runs on: 64-bit Windows 10 or later.
#pragma once

// GetNativeSystemInfo reports an x64 or IA-64 processor.
bool IsSupportedProcessor();
// ntdll's RtlGetNtVersionNumbers reports a major version above 9; remembered once known.
bool IsWindows10OrLater();
