// The system calls whose failures the engine handles, reached through one table so
// that a test can make any single call fail, and the calls that a test must never
// make for real (ending the session, opening a process to end it).
#pragma once

#include <windows.h>
#include <process.h>
#include <shlobj.h>

struct ZulSystemCalls {
  decltype(&::_beginthreadex) beginThreadEx;
  decltype(&::FindResourceW) findResource;
  decltype(&::LoadResource) loadResource;
  decltype(&::LockResource) lockResource;
  decltype(&::SizeofResource) sizeofResource;
  decltype(&::CreateMutexW) createMutex;
  decltype(&::LoadLibraryW) loadLibrary;
  decltype(&::ExitWindowsEx) exitWindowsEx;
  decltype(&::OpenProcess) openProcess;
  decltype(&::SHCreateDirectory) shCreateDirectory;
};

ZulSystemCalls& Sys();
