// The registry's records of the install journal: how they are undone.
#pragma once

#include "installtransaction.h"

// Undoes a V, K, E or Q record; other kinds are not the registry's.
void UndoRegistryRecord(const CInstallTransaction::Record& record, CRollbackReport* report);
