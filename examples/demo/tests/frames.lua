-- Socket events as the host hands them to "net.NetWork".dispatch: key 0 and a buffer holding the
-- frame's size, its 16-bit big-endian length and the payload (message id, then fields).

local frames = {}

-- fields: a list of {"string", value} / {"int", value} / {"byte", value}.
function frames.event(id, fields)
    local payload = ByteBuffer.New()
    payload:WriteShort(id)
    for _, field in ipairs(fields) do
        local kind, value = field[1], field[2]
        if kind == "string" then
            payload:WriteString(value)
        elseif kind == "int" then
            payload:WriteInt(value)
        else
            payload:WriteByte(value)
        end
    end
    local bytes = payload:ToBytes()
    payload:Close()
    local event = ByteBuffer.New()
    event:WriteInt(#bytes + 2)
    event:WriteByte(math.floor(#bytes / 256))
    event:WriteByte(#bytes % 256)
    local whole = event:ToBytes() .. bytes
    event:Close()
    return ByteBuffer.New(whole)
end

function frames.writeServerFile(text)
    local path = Application.persistentDataPath .. "/gameserver.txt"
    if text == nil then
        os.remove(path)
        return
    end
    local file = assert(io.open(path, "w"))
    file:write(text)
    file:close()
end

return frames
