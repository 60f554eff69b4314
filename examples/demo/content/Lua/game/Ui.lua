-- The few scene calls the demo's screens make, in one place.

local Ui = {}

-- A copy of a template under parent (a scene object, or nil for the scene's root), keeping the
-- template's layout.
function Ui.instantiate(template, parent)
    if parent ~= nil then
        return Object.Instantiate(template, parent.transform, false)
    end
    return Object.Instantiate(template)
end

-- The object at path below root ("" is root itself), or nil.
function Ui.find(root, path)
    if path == "" then
        return root
    end
    local found = root.transform:Find(path)
    if found == nil then
        Util.LogWarning("demo: '" .. root.name .. "' has no child '" .. path .. "'")
        return nil
    end
    return found.gameObject
end

function Ui.setText(root, path, text)
    local object = Ui.find(root, path)
    if object ~= nil then
        object:GetComponent("Text").text = text
    end
end

function Ui.onClick(root, path, handler)
    local object = Ui.find(root, path)
    if object ~= nil then
        object:GetComponent("Button").onClick:AddListener(handler)
    end
end

-- The content version the hot update installed ("version.txt" in the data directory).
function Ui.contentVersion()
    return Util.GetFileText(Util.DataPath .. "version.txt")
end

return Ui
