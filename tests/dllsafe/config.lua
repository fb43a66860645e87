-- Configuration of the installer that the fake-DLL test runs; a mutex of its own, so
-- that no other installer's run stops it.
global_install_mutex_guid = "Global\\zul_dllsafe_fakedll_test"
global_install_path = (os.getenv("TEMP") or "C:") .. "\\zul_dllsafe_app"
-- The window's run ends by itself: at 100 % it starts the client (absent here, so
-- nothing starts and nothing asks) and closes.
global_show_completewindow = false
global_startuseexplorer_level = true
global_main_app_name = "absent.exe"
