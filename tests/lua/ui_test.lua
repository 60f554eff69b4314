-- The UI widgets as scripts drive them: texts, images, buttons and their click, sliders, groups.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

local go = GameObject.New("Panel")
local text = go:AddComponent("Text")
text.text = "Level 3"
text.fontSize = 30
check(text.text == "Level 3" and text.fontSize == 30, "text fields")
text.color = Color.New(1, 0, 0, 1)
check(text.color.r == 1 and text.color.g == 0, "graphic colour")
check(go:GetComponent("Text") == text, "one script value per widget")

local image = GameObject.New("Fill"):AddComponent("Image")
image.fillAmount = 0.25
check(image.fillAmount == 0.25, "fill amount")

local buttonObject = GameObject.New("Button")
local button = buttonObject:AddComponent("Button")
local clicks = 0
local function onClick() clicks = clicks + 1 end
button.onClick:AddListener(onClick)
button.onClick:Invoke()
check(clicks == 1, "listener called")
button.onClick:RemoveListener(onClick)
button.onClick:Invoke()
check(clicks == 1, "listener removed by the same function")
button.onClick:AddListener(onClick)
button.onClick:RemoveAllListeners()
button.onClick:Invoke()
check(clicks == 1, "all listeners removed")
button.interactable = false
check(button.interactable == false, "interactable")

local kept = button.onClick
GameObject.DestroyImmediate(buttonObject)
local ok, err = pcall(function() kept:Invoke() end)
check(not ok and tostring(err):find("the Button object has been destroyed", 1, true),
      "a kept click of a destroyed button is a script error: " .. tostring(err))

local slider = GameObject.New("Slider"):AddComponent("Slider")
slider.value = 0.5
check(math.abs(slider.value - 0.5) < 1e-6, "slider value")

local group = GameObject.New("Group"):AddComponent("CanvasGroup")
group.alpha = 0.5
check(group.alpha == 0.5, "group alpha")
