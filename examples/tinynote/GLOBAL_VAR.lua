-- TinyNote's configuration table: the keys the engine reads (docs/authoring.md,
-- "Configuration keys") and the scripts' own.
global_product_name = "TinyNote"
global_product_name_inner = "TinyNote"
global_app_id = 4100
global_version = "1.0.0.0"
global_main_app_name = "TinyNote.exe"
global_install_basepath = "TinyNote"
global_need_disk_space = 1048576
global_show_completewindow = true
-- TinyNote needs no WebView2 runtime and knows no configuration backup run.
global_webview2_required = false
global_client_backup_run = false
-- The uninstaller asks and reports in message boxes, in the texts below.
global_uninstall_useui = false
global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TinyNote"

-- The engine's own texts in English ("The engine's own texts"). {product} is
-- global_product_name; a language that leaves a text out shows the default language's.
global_default_language = "en"
global_texts = {
  en = {
    window_title = "{product} Setup",
    caption_notice = "{product} Setup",
    caption_error = "{product} Setup",
    caption_reminder = "{product} Setup",
    caption_install_failed = "{product} Setup",
    unsupported_processor = "{product} needs a 64-bit Windows.",
    unsupported_windows = "{product} needs Windows 10 or later.",
    damaged_installer = "This installer is damaged. Please download it again.",
    no_window = "The installer's window cannot be shown. Please download the installer again.",
    install_unsafe = "Setup cannot make this installation safe: another installer is using the folder, the installation's steps cannot be recorded, or an earlier installation could not be fully undone. Nothing was changed. Close the programs that use the folder and run Setup again.\r\n\r\nError code: {code}",
    install_path_invalid = "This folder cannot be used. Please choose another one.",
    backup_path_invalid = "The backup folder cannot be used. Please choose another one.",
    disk_space_low = "There is not enough free space on this drive: Setup needs {megabytes} MB.",
    exit_question = "Do you want to quit Setup?",
    rolling_back = "Undoing the installation...",
    install_progress = "Installing...  ({percent}%)",
    webview2_outdated = "The WebView2 runtime is too old and could not be updated.\r\n\r\nError code: {code}",
    webview2_failed = "The WebView2 runtime could not be installed.\r\n\r\nError code: {code}",
    locked_file_prompt = "\"{path}\" cannot be deleted because it is in use. Close the program that uses it and press Retry, or press Ignore and delete it yourself later.",
    script_error_caption = "{product} Setup: an error occurred",
    script_error_footer = "Please send us the text above so that we can fix it.",
    uninstall_title = "Uninstall {product}",
    uninstall_question = "Do you want to remove {product} and all of its components?",
    uninstall_progress = "Removing...  ({percent}%)",
    uninstall_done = "{product} was removed from your computer.",
    uninstall_done_at_restart = "{product} was removed. Some files are in use and will be deleted when you restart the computer.",
    uninstall_busy = "The uninstaller is already running.",
    uninstall_refused = "This folder cannot be removed safely. Nothing was deleted.",
    uninstall_failed = "The uninstaller is damaged or cannot start. Nothing was deleted.",
  },
}
