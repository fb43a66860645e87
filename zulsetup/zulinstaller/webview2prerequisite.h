// Makes sure the WebView2 runtime is registered at the target version, running the
// embedded bootstrapper (RCDATA 251) when it is missing or older.
#pragma once

#include <windows.h>

#include <string>

enum WebView2Result {
  WebView2NotNeeded = 0,
  WebView2Ready = 1,
  WebView2ExtractFailed = 2,
  WebView2LaunchFailed = 3,
  WebView2NotRegistered = 4,
  WebView2UpgradeFailed = 5,
};

// Phase 0: the check begins; 1: an installation or upgrade begins.
using WebView2ProgressCallback = void (*)(void* context, int phase);

int EnsureWebView2Runtime(DWORD* detailCode, WebView2ProgressCallback callback, void* context);
bool IsWebView2RuntimeInstalled(std::wstring* version);
int InstallWebView2RuntimeOnce(bool upgrade, int attempt, DWORD* detailCode);
bool ExtractWebView2Bootstrapper(std::wstring& path, int attempt);
bool RunWebView2Bootstrapper(const std::wstring& path, DWORD& exitCode);
void DeleteWebView2Bootstrapper(const std::wstring& path);
bool QueryWebView2RegistryVersion(HKEY root, REGSAM viewFlag, std::wstring& version);
bool ParseFourPartVersion(const std::wstring& text, DWORD numbers[4]);
bool NeedsWebView2Upgrade(const std::wstring& version);

// The interactive run's worker: posts the phases, then WM_WEBVIEW2_READY or WM_INSTALL_ABORT.
bool StartWebView2Worker(HWND window);
