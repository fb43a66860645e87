-- Install script of the sample product: each event says that it ran.
local function Say(text)
  io.write(text, "\n")
  io.flush()
end

function ZULSE_BeforeInit()
  global_install_path = (os.getenv("LOCALAPPDATA") or "C:") .. "\\SampleApp"
  Say("ZULSE_BeforeInit: target " .. global_install_path)
end

function ZULSE_BeforeInstall()
  Say("ZULSE_BeforeInstall: InstallPath " .. tostring(InstallPath))
end

function ZULSE_OnInstall()
  Say("ZULSE_OnInstall")
  Lua_CreateDirectory(global_install_path)
  local unpacked = Lua_UnCompress7z("APP.7Z", global_install_path, false, function(path)
    Say("ZULSE_OnInstall: installed " .. path)
  end)
  Say("ZULSE_OnInstall: payload unpacked " .. tostring(unpacked))
end

function ZULSE_BeforeComplete()
  Say("ZULSE_BeforeComplete")
end

function ZULSE_AfterComplete()
  Say("ZULSE_AfterComplete")
end
