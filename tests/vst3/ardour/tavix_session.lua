-- Drives Ardour's headless Lua session tool (dummy audio backend) through a Tavix session.
--
--   ardour7-lua tavix_session.lua build  <session-dir> <export-dir> <results-file>
--   ardour7-lua tavix_session.lua reload <session-dir> <export-dir> <results-file>
--
-- build:  a new session with two tracks, each a different generated signal into a Tavix in link
--         slot 2; parameters set; the master exported to a WAV file; the session saved.
-- reload: the saved session loaded again and its Tavix parameters compared with what was set.
--
-- Every check writes "ok <what>" or "FAIL <what>" to the results file; the last line is "done".
-- The script writes its last line, then ends its own process with SIGKILL: Ardour 7.3's shut-down
-- (stopping the engine hands the transport stop to its butler thread, which races the process's
-- exit and can crash in the tempo map) is not what this check is about. The caller judges the
-- results file and the exit code.

local phase, sessionDir, exportDir, resultsPath = arg[1], arg[2], arg[3], arg[4]
local results = assert(io.open(resultsPath, "a"))

local function report(ok, what)
    results:write((ok and "ok " or "FAIL ") .. what .. "\n")
    results:flush()
    print((ok and "ok " or "FAIL ") .. what)
end

local function ownPid()
    local f = io.open("/proc/self/stat", "r")
    if not f then return nil end
    local pid = tonumber(f:read("l"):match("^(%d+)"))
    f:close()
    return pid
end

-- "done" is the last line; the process then ends at once, with the session and its plug-ins as they
-- are. Should the signal not be sent, the engine is stopped and the script leaves normally.
local function finish(code)
    results:write(code == 0 and "done\n" or "aborted\n")
    results:close()
    local pid = ownPid()
    if pid then os.execute("kill -KILL " .. pid) end
    AudioEngine:stop()
    os.exit(code)
end

local kRate = 48000
local kSeconds = 6
local kSessionName = "tavix"
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348" -- "WAV @ session-rate", shipped with Ardour
local kTrackNames = { "Noise", "Sine" }
-- Parameter indices of Tavix as the host numbers them (its parameter ids).
local kIntensity, kPanSpread, kLinkSlot = 0, 4, 7
-- What the build phase sets, per track: Intensity, Pan Spread, Link Slot.
local kExpected = { Noise = { 150, 30, 2 }, Sine = { 100, 70, 2 } }

-- Ardour keeps parameter values in single precision.
local function near(a, b) return a ~= nil and math.abs(a - b) < 1e-3 end

local function tavixOf(route)
    local i = 0
    while true do
        local proc = route:nth_plugin(i)
        if proc:isnil() then return nil end
        if proc:display_name() == "Tavix" then return proc end
        i = i + 1
    end
end

local function routeNamed(name)
    for r in Session:get_routes():iter() do
        if r:name() == name then return r end
    end
    return nil
end

local function param(proc, index) return ARDOUR.LuaAPI.get_processor_param(proc, index, true) end

-- The flock registry in this (private) /dev/shm: the peer slots this process holds. (Slots of the
-- build phase's process, which left without releasing them, stay until they go stale.)
local function registrySlots()
    local pid = ownPid()
    local f = io.open("/dev/shm/tavix_flock_registry_v7", "rb")
    if not f then return nil end
    local data = f:read("a")
    f:close()
    if #data < 3456 then return nil end
    local slots = {}
    for i = 0, 15 do
        local base = 64 + i * 192
        local slotPid, active = string.unpack("<I4I4", data, base + 8 + 1)
        if active ~= 0 and slotPid == pid then
            local name = string.unpack("z", data:sub(base + 32 + 1, base + 72))
            local linkSlot = string.unpack("<I4", data, base + 24 + 1)
            local centroidHz = string.unpack("<f", data, base + 112 + 1)
            local tilt, gain, pan, transient = string.unpack("<ffff", data, base + 124 + 1)
            slots[#slots + 1] = { name = name, linkSlot = linkSlot, centroidHz = centroidHz,
                                  corrections = { tilt, gain, pan, transient } }
        end
    end
    return slots
end

-- Peak magnitude and frame count of a PCM or float WAV file.
local function wavPeak(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local data = f:read("a")
    f:close()
    if data:sub(1, 4) ~= "RIFF" or data:sub(9, 12) ~= "WAVE" then return nil end
    local pos, format, channels, bits = 13, nil, nil, nil
    while pos + 8 <= #data do
        local id = data:sub(pos, pos + 3)
        local size = string.unpack("<I4", data, pos + 4)
        local body = pos + 8
        if id == "fmt " then
            format, channels = string.unpack("<I2I2", data, body)
            bits = string.unpack("<I2", data, body + 14)
            if format == 0xFFFE then format = string.unpack("<I2", data, body + 24) end
        elseif id == "data" and format then
            local width = bits // 8
            local n = size // width
            local peak = 0
            local fmt = (format == 3) and (bits == 64 and "<d" or "<f") or ("<i" .. width)
            local scale = (format == 3) and 1 or (2 ^ (bits - 1))
            for k = 0, n - 1 do
                local v = math.abs(string.unpack(fmt, data, body + k * width)) / scale
                if v ~= v then return nil end -- NaN
                if v > peak then peak = v end
            end
            return peak, n // channels
        end
        pos = body + size + (size % 2)
    end
    return nil
end

AudioEngine:set_backend("None (Dummy)", "", "")

if phase == "build" then
    local session = create_session(sessionDir, kSessionName, kRate)
    report(session ~= nil, "session created")
    if not session then finish(1) end

    local tracks = Session:new_audio_track(2, 2, nil, 2, "Track", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true)
    report(tracks:size() == 2, "two tracks")
    local generators = { { "ACE Noise", { [0] = -18 } }, { "SinGen", { [0] = 440, [1] = -12 } } }
    local i = 0
    for track in tracks:iter() do
        i = i + 1
        track:set_name(kTrackNames[i])
        local gen = ARDOUR.LuaAPI.new_plugin(Session, generators[i][1], ARDOUR.PluginType.Lua, "")
        report(not gen:isnil(), "generator " .. generators[i][1])
        track:add_processor_by_index(gen, 0, nil, true)
        for index, value in pairs(generators[i][2]) do ARDOUR.LuaAPI.set_processor_param(gen, index, value) end

        local tavix = ARDOUR.LuaAPI.new_plugin(Session, "Tavix", ARDOUR.PluginType.VST3, "")
        report(not tavix:isnil(), "Tavix loaded on " .. kTrackNames[i])
        if tavix:isnil() then finish(1) end
        report(track:add_processor_by_index(tavix, 1, nil, true) == 0, "Tavix inserted on " .. kTrackNames[i])
        local expected = kExpected[kTrackNames[i]]
        ARDOUR.LuaAPI.set_processor_param(tavix, kIntensity, expected[1])
        ARDOUR.LuaAPI.set_processor_param(tavix, kPanSpread, expected[2])
        ARDOUR.LuaAPI.set_processor_param(tavix, kLinkSlot, expected[3])
    end

    -- Render the master through both linked instances.
    local export = Session:simple_export()
    export:set_folder(exportDir)
    export:set_name("tavix-export")
    export:set_range(0, kSeconds * kRate)
    report(export:set_preset(kWavPreset), "export preset")
    report(export:run_export(), "export ran")

    local wav = nil
    local listing = io.popen('ls "' .. exportDir .. '"')
    for name in listing:lines() do
        if name:match("%.wav$") then wav = exportDir .. "/" .. name end
    end
    listing:close()
    report(wav ~= nil, "exported file " .. tostring(wav))
    local peak, frames = nil, nil
    if wav then peak, frames = wavPeak(wav) end
    report(frames ~= nil and frames >= (kSeconds - 1) * kRate, "export length " .. tostring(frames))
    report(peak ~= nil and peak > 0.01 and peak < 4.0, "export peak " .. tostring(peak))

    -- Both instances hold a registry slot in link slot 2 and publish what they measured.
    local slots = registrySlots() or {}
    report(#slots == 2, "registry holds two instances")
    local names = {}
    local corrected = false
    for _, s in ipairs(slots) do
        names[#names + 1] = s.name
        print(string.format("%s: tilt %+.2f dB, gain %+.2f dB, pan %+.3f, transient %+.2f dB", s.name,
                            s.corrections[1], s.corrections[2], s.corrections[3], s.corrections[4]))
        for _, c in ipairs(s.corrections) do corrected = corrected or math.abs(c) > 1e-3 end
        report(s.linkSlot == 2, s.name .. " in link slot " .. s.linkSlot)
        report(s.centroidHz > 20 and s.centroidHz < 24000, s.name .. " centroid " .. s.centroidHz .. " Hz")
    end
    table.sort(names)
    report(table.concat(names, ",") == "Tavix #1,Tavix #2", "instance names " .. table.concat(names, ","))
    report(corrected, "the linked instances correct their sound")

    for name, expected in pairs(kExpected) do
        local r = routeNamed(name)
        local tavix = r and tavixOf(r)
        report(tavix ~= nil and near(param(tavix, kIntensity), expected[1]), name .. " Intensity before saving")
    end
    report(Session:save_state("", false, false, false, false, false) == 0, "session saved")
    finish(0)
elseif phase == "reload" then
    local session = load_session(sessionDir, kSessionName)
    report(session ~= nil, "session loaded")
    if not session then finish(1) end
    for name, expected in pairs(kExpected) do
        local r = routeNamed(name)
        report(r ~= nil, "track " .. name)
        local tavix = r and tavixOf(r)
        report(tavix ~= nil, "Tavix restored on " .. name)
        if tavix then
            report(near(param(tavix, kIntensity), expected[1]), name .. " Intensity " .. tostring(param(tavix, kIntensity)))
            report(near(param(tavix, kPanSpread), expected[2]), name .. " Pan Spread " .. tostring(param(tavix, kPanSpread)))
            report(near(param(tavix, kLinkSlot), expected[3]), name .. " Link Slot " .. tostring(param(tavix, kLinkSlot)))
        end
    end
    local slots = registrySlots() or {}
    report(#slots == 2, "registry holds two instances after reload")
    for _, s in ipairs(slots) do report(s.linkSlot == 2, s.name .. " in link slot " .. s.linkSlot .. " after reload") end
    finish(0)
else
    report(false, "unknown phase " .. tostring(phase))
    finish(2)
end
