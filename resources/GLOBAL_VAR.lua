-- Configuration table of Orvanta's installer. The engine and the install script read these
-- globals by name; the order is the product's own.
--
-- Deployment values (marked "deployment" below: the agent text, the maker's name and legal
-- notice, host names, addresses and the support contact) point at local test addresses in
-- this tree. A product team replaces them with its own before shipping; see the README.

global_install_basepath = "Orvanta"
global_http_Agent = "OrvantaSetup/1.0.0.32 (test build)"                -- deployment
global_union_id = 29500
global_union_id_x64 = 29500
global_app_id = 50
global_version = "1.0.0.32"
global_product_name = "Orvanta"
global_shortcut_name = "Orvanta"
global_product_name_inner = "Orvanta"
global_company_name = "Orvanta Test Publisher"                          -- deployment
global_legalcopyright = "Copyright (C) 2026 Orvanta Test Publisher"      -- deployment
global_main_app_name = "Orvanta.exe"
global_main_app_name_inner = "Orvanta.exe"
global_old_product_name = "Orvanta"
global_licence_url = "http://127.0.0.1:18080/licence.html"              -- deployment
global_need_disk_space = 12313749
global_main_wnd_cls = "OrvantaWnd"
global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta"
global_reg_sub_key = "SOFTWARE\\Orvanta"
global_reg_run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Orvanta"
global_startup_check_visable = true
global_disable_cover = false
global_cover_unionId = false
global_show_completewindow = true
global_uninstall_useui = true
global_uninstall_no_start_prompt = true
global_create_log_folder = false
global_udp_un_install_port = 8100
global_udp_install_uninstall_url = "127.0.0.1"                          -- deployment
global_install_PostURL = "http://127.0.0.1:18080/api/InstallStat"       -- deployment
global_Uninstall_PostURL = "http://127.0.0.1:18080/api/UnInstallStat"   -- deployment
global_Uninstall_Suggesstion_url = "http://127.0.0.1:18080/feedback.html" -- deployment
global_AwardLnk_url = "http://127.0.0.1:18080/feedback.html"            -- deployment
global_Uninstall_ReasonURL = "http://127.0.0.1:18080/useraction/api/v1/feedback/add" -- deployment
global_kf_QQ = "10000"                                                  -- deployment
global_kf_QQQ = ""
global_enable_sem = true
global_sem_PostURL = "https://127.0.0.1:18443/ocpc/sendWithShorid"      -- deployment
global_startuseexplorer_level = true
global_analyze_unionid_from_commandline = true
global_disable_analyze_params_from_file_name = false
global_enable_ss_install = true
global_webview2_required = true
global_client_backup_run = true
global_client_backup_timeout = 120
