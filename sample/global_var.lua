-- Configuration table of the sample product.
global_install_basepath = "SampleApp"
global_app_id = 50
global_version = "1.0.0.1"
global_product_name = "SampleApp"
global_main_app_name = "SampleApp.exe"
global_show_completewindow = true
global_startup_check_visable = true
global_startuseexplorer_level = true
global_need_disk_space = 1048576
global_enable_ss_install = true
