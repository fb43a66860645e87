-- Configuration of the installer that the fake-DLL test runs; a mutex of its own, so
-- that no other installer's run stops it.
global_install_mutex_guid = "Global\\zul_dllsafe_fakedll_test"
global_install_path = (os.getenv("TEMP") or "C:") .. "\\zul_dllsafe_app"
