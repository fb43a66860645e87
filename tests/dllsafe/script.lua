-- The installer that the fake-DLL test runs posts over HTTPS, which delay-loads libcurl's
-- TLS libraries, and writes what it did to the report file the test names.
local function Report(text)
  local file = assert(io.open(assert(os.getenv("ZUL_FAKEDLL_REPORT")), "ab"))
  file:write(text, "\n")
  file:close()
end

function ZULSE_BeforeInit()
  local port = os.getenv("regtest_HTTPS_PORT")
  Report("BeforeInit post=" .. tostring(port and Lua_HttpPost("https://127.0.0.1:" .. port .. "/dllsafe", "{}")))
end

function ZULSE_AfterComplete()
  Report("AfterComplete")
end
