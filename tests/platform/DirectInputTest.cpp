/*
 * Tests a DirectInput 8 layer built on SDL: creation and device setup checks, acquiring under
 * focus rules, keyboard state by scan code, relative mouse motion, presses that fall between two
 * reads, and the mapping from SDL scancodes to DIK codes. The fixture switches on the input test
 * mode, in which platform::InjectKey, InjectMouseMotion, InjectMouseButton and SetInputFocus
 * supply input and focus, and SetInputFault makes a chosen call fail. The tests outside the
 * fixture run with that mode off, or set it per case themselves. A device must go through
 * CreateDevice, SetDataFormat and SetCooperativeLevel before Acquire succeeds. Reads are refused
 * with DIERR_NOTACQUIRED or DIERR_INPUTLOST while the device is not acquired.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <dinput.h>
#include <dinputhooks.h>

#include <set>

namespace {

// A fixed non-null window for SetCooperativeLevel, which refuses a null window for a foreground
// device but accepts one for a background device, as the tests below show.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)); }

class DirectInputTest : public testing::Test {
protected:
    // Each fixture test gets test mode and a fresh IDirectInput8; if creation fails, the ASSERT
    // ends the test with m_di still null, which TearDown checks.
    void SetUp() override {
        platform::SetInputTestMode(true);
        ASSERT_EQ(DI_OK, DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                            reinterpret_cast<void**>(&m_di), nullptr));
    }
    // Resetting the fault and the mode keeps a Create or Acquire fault from reaching later tests,
    // and lets the non-fixture tests assert that test mode is off.
    void TearDown() override {
        if (m_di) m_di->Release();
        platform::SetInputFault(platform::InputFault::None);
        platform::SetInputTestMode(false);
    }

    // Runs the setup calls in the order Acquire needs, data format before cooperative level;
    // Acquire with no format fails with DIERR_INVALIDPARAM. The caller must Release the returned
    // device.
    IDirectInputDevice8* Make(const GUID& guid, const DIDATAFORMAT& format, DWORD flags) {
        IDirectInputDevice8* dev = nullptr;
        EXPECT_EQ(DI_OK, m_di->CreateDevice(guid, &dev, nullptr));
        EXPECT_EQ(DI_OK, dev->SetDataFormat(&format));
        EXPECT_EQ(DI_OK, dev->SetCooperativeLevel(FakeWindow(), flags));
        return dev;
    }

    IDirectInput8* m_di = nullptr;
};

TEST_F(DirectInputTest, CreateChecksVersionInterfaceAndFault) {
    // Starts non-null so the nullptr checks that follow prove a failed create clears the out
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DIERR_OLDDIRECTINPUTVERSION, DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(DIERR_NOINTERFACE, DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr));
    EXPECT_EQ(DIERR_INVALIDPARAM, DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr));
    // The Create fault makes an otherwise valid call fail, and the out pointer is still cleared.
    platform::SetInputFault(platform::InputFault::Create);
    EXPECT_TRUE(FAILED(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr)));
    EXPECT_EQ(nullptr, out);

    // An interface GUID is not a device GUID, so CreateDevice refuses it and clears dev, which
    // also starts non-null.
    IDirectInputDevice8* dev = reinterpret_cast<IDirectInputDevice8*>(1);
    EXPECT_EQ(DIERR_DEVICENOTREG, m_di->CreateDevice(IID_IDirectInput8A, &dev, nullptr));
    EXPECT_EQ(nullptr, dev);
}

TEST_F(DirectInputTest, KeyboardReportsInjectedKeysByScanCode) {
    IDirectInputDevice8* kb = Make(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    BYTE keys[256];
    // Reading before Acquire is refused, and a second Acquire of an acquired device reports
    // DI_NOEFFECT rather than an error.
    EXPECT_EQ(DIERR_NOTACQUIRED, kb->GetDeviceState(256, keys));
    ASSERT_EQ(DI_OK, kb->Acquire());
    EXPECT_EQ(DI_NOEFFECT, kb->Acquire());
    platform::InjectKey(DIK_LEFT, true);
    platform::InjectKey(DIK_SPACE, true);
    platform::InjectKey(300, true);  // ignored
    // Filling with 0x55 proves the read writes every byte, the zero ones included.
    memset(keys, 0x55, sizeof keys);
    ASSERT_EQ(DI_OK, kb->GetDeviceState(256, keys));
    // A held key reads 0x80 at the index of its DIK code; all other bytes read 0.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ((i == DIK_LEFT || i == DIK_SPACE) ? 0x80 : 0, keys[i]) << "key " << i;
    // A mouse-sized read of a keyboard is refused.
    EXPECT_EQ(DIERR_INVALIDPARAM, kb->GetDeviceState(sizeof(DIMOUSESTATE), keys));
    kb->Release();
}

TEST_F(DirectInputTest, FocusLossReportsInputLostUntilReacquired) {
    IDirectInputDevice8* kb = Make(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    IDirectInputDevice8* mouse = Make(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_EQ(DI_OK, kb->Acquire());
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // Acquiring an exclusive foreground mouse hides the cursor.
    EXPECT_TRUE(platform::InputCursorHidden());

    // Losing the focus makes every acquired foreground device report DIERR_INPUTLOST on its next
    // read.
    platform::SetInputFocus(false);
    BYTE keys[256];
    DIMOUSESTATE ms;
    EXPECT_EQ(DIERR_INPUTLOST, kb->GetDeviceState(256, keys));
    EXPECT_EQ(DIERR_INPUTLOST, mouse->GetDeviceState(sizeof ms, &ms));
    EXPECT_FALSE(platform::InputCursorHidden()) << "the cursor comes back when the focus goes";
    // Acquiring without the focus must not report input lost, or a retry loop never ends.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, kb->Acquire());
    // Once the Acquire has failed, reads report DIERR_NOTACQUIRED rather than DIERR_INPUTLOST.
    EXPECT_EQ(DIERR_NOTACQUIRED, kb->GetDeviceState(256, keys));

    // With the focus back, both devices acquire again, and the exclusive mouse hides the cursor
    // once more.
    platform::SetInputFocus(true);
    EXPECT_EQ(DI_OK, kb->Acquire());
    EXPECT_EQ(DI_OK, kb->GetDeviceState(256, keys));
    EXPECT_EQ(DI_OK, mouse->Acquire());
    EXPECT_TRUE(platform::InputCursorHidden());
    mouse->Release();
    EXPECT_FALSE(platform::InputCursorHidden()) << "releasing an acquired mouse shows the cursor";
    kb->Release();
}

TEST_F(DirectInputTest, MouseMotionIsRelativeAndConsumedByEachRead) {
    IDirectInputDevice8* mouse = Make(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    platform::InjectMouseMotion(50, 50);  // before the acquisition: dropped
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // The third argument is wheel motion. Deltas add up until a read: 10 + 5 gives lX 15, lY stays
    // -4, lZ is 1.
    platform::InjectMouseMotion(10, -4, 1);
    platform::InjectMouseMotion(5, 0);
    // Button 1 lands in rgbButtons[1]; button 0 is left at 0.
    platform::InjectMouseButton(1, true);
    DIMOUSESTATE ms;
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof ms, &ms));
    EXPECT_EQ(15, ms.lX);
    EXPECT_EQ(-4, ms.lY);
    EXPECT_EQ(1, ms.lZ);
    EXPECT_EQ(0, ms.rgbButtons[0]);
    EXPECT_EQ(0x80, ms.rgbButtons[1]);
    // The first read took the deltas, so motion reads 0 here while the held button still reads
    // 0x80.
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof ms, &ms));
    EXPECT_EQ(0, ms.lX);
    EXPECT_EQ(0, ms.lY);
    EXPECT_EQ(0x80, ms.rgbButtons[1]) << "buttons stay held between reads";
    mouse->Release();
}

TEST_F(DirectInputTest, SetupCallsValidateTheirArguments) {
    IDirectInputDevice8* mouse = nullptr;
    ASSERT_EQ(DI_OK, m_di->CreateDevice(GUID_SysMouse, &mouse, nullptr));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->Acquire()) << "no data format yet";
    // A keyboard format is refused for a mouse, just as a null format is; only c_dfDIMouse is
    // accepted.
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetDataFormat(&c_dfDIKeyboard));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetDataFormat(nullptr));
    EXPECT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    // EXCLUSIVE and NONEXCLUSIVE together are refused, as is a null window for a foreground
    // device.
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetCooperativeLevel(FakeWindow(), DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DI_OK, mouse->SetCooperativeLevel(FakeWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    // With the Acquire fault set, even a fully set-up device fails to acquire.
    platform::SetInputFault(platform::InputFault::Acquire);
    EXPECT_TRUE(FAILED(mouse->Acquire()));
    mouse->Release();
}

TEST(DirectInputRealTest, WithoutAFocusedWindowNothingIsAcquired) {
    // No window here has the focus (an earlier test may have started SDL video and
    // closed its windows), so foreground devices stay unacquired.
    ASSERT_FALSE(platform::InputTestMode());
    // Checks the premise of this test: SDL has no window with the keyboard focus.
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus());
    IDirectInput8* di = nullptr;
    ASSERT_EQ(DI_OK, DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&di), nullptr));
    IDirectInputDevice8* mouse = nullptr;
    ASSERT_EQ(DI_OK, di->CreateDevice(GUID_SysMouse, &mouse, nullptr));
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(FakeWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, mouse->Acquire());
    DIMOUSESTATE ms;
    EXPECT_EQ(DIERR_NOTACQUIRED, mouse->GetDeviceState(sizeof ms, &ms));
    EXPECT_FALSE(platform::InputCursorHidden());
    // A background device reads SDL's state even without a window: nothing is held.
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // Filling with 0x7F proves the read wrote the button bytes, so the zero comes from SDL's
    // state.
    memset(&ms, 0x7F, sizeof ms);
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof ms, &ms));
    EXPECT_EQ(0, ms.rgbButtons[0]);
    mouse->Release();
    di->Release();
}

// A key or button that goes down and up between two reads is reported down by
// the next read only, whether it comes from SDL's events or from the test hooks;
// one from before the acquisition is not reported at all.
TEST(DirectInputPressTest, PressBetweenTwoReadsIsSeenOnce) {
    // keyboard picks the device, and fromSdl picks between SDL's event queue and the test hooks;
    // test mode is on only for the hook cases.
    struct Case {
        const char* name;
        bool keyboard, fromSdl;
    } cases[] = {{"key, injected", true, false},
                 {"key, SDL event", true, true},
                 {"button, injected", false, false},
                 {"button, SDL event", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetInputTestMode(!c.fromSdl);
        // SDL_PushEvent needs the events subsystem; each case starts it and quits it, so no queued
        // event reaches the next case.
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));
        // A tap is a press and a release with no read between them, so a device that reported only
        // the current state would never see it.
        auto tap = [&] {
            for (bool down : {true, false}) {
                if (!c.fromSdl) {
                    c.keyboard ? platform::InjectKey(DIK_SPACE, down) : platform::InjectMouseButton(1, down);
                    continue;
                }
                SDL_Event e{};
                if (c.keyboard) {
                    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
                } else {
                    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                    // SDL's right button is the one that lands in rgbButtons[1], the same slot
                    // InjectMouseButton(1, ...) fills.
                    e.button.button = SDL_BUTTON_RIGHT;
                }
                SDL_PushEvent(&e);
            }
        };
        IDirectInput8* di = nullptr;
        ASSERT_EQ(DI_OK, DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                            reinterpret_cast<void**>(&di), nullptr));
        IDirectInputDevice8* dev = nullptr;
        ASSERT_EQ(DI_OK, di->CreateDevice(c.keyboard ? GUID_SysKeyboard : GUID_SysMouse, &dev, nullptr));
        ASSERT_EQ(DI_OK, dev->SetDataFormat(c.keyboard ? &c_dfDIKeyboard : &c_dfDIMouse));
        ASSERT_EQ(DI_OK, dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
        // One read, true when the space key or button 1 reads 0x80.
        auto down = [&] {
            BYTE keys[256] = {};
            DIMOUSESTATE ms{};
            EXPECT_EQ(DI_OK, c.keyboard ? dev->GetDeviceState(256, keys) : dev->GetDeviceState(sizeof ms, &ms));
            return (c.keyboard ? keys[DIK_SPACE] : ms.rgbButtons[1]) == 0x80;
        };
        // This tap comes before Acquire and must not be reported.
        tap();
        ASSERT_EQ(DI_OK, dev->Acquire());
        EXPECT_FALSE(down()) << "a press before the acquisition";
        // The tap shows as down on the next read only; the read after it sees it up again.
        tap();
        EXPECT_TRUE(down());
        EXPECT_FALSE(down()) << "reported once only";
        // A tap followed by Unacquire and then Acquire is dropped with the rest of the unacquired
        // input.
        tap();
        dev->Unacquire();
        ASSERT_EQ(DI_OK, dev->Acquire());
        EXPECT_FALSE(down()) << "a press while unacquired";
        dev->Release();
        di->Release();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        platform::SetInputTestMode(false);
    }
}

// Pairs of SDL scancode and expected DIK code; -1 and SDL_NUM_SCANCODES lie outside SDL's range
// and must map to 0.
TEST(KeyMapTest, SdlScancodesMapToDistinctScanCodes) {
    // The keys the game binds, and a sample of each group.
    const int cases[][2] = {{SDL_SCANCODE_LEFT, DIK_LEFT},     {SDL_SCANCODE_RIGHT, DIK_RIGHT},
                            {SDL_SCANCODE_UP, DIK_UP},         {SDL_SCANCODE_DOWN, DIK_DOWN},
                            {SDL_SCANCODE_SPACE, DIK_SPACE},   {SDL_SCANCODE_RETURN, DIK_RETURN},
                            {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_RALT, DIK_RMENU},
                            {SDL_SCANCODE_F12, DIK_F12},       {-1, 0},
                            {SDL_NUM_SCANCODES, 0}};
    for (const auto& c : cases) EXPECT_EQ(c[1], platform::DikFromSdlScancode(c[0])) << "scancode " << c[0];

    // Letters, digits, function keys, keypad and modifiers all map, each to its own code.
    std::set<int> seen;
    // seen is shared by every call, so a DIK code used twice fails even when the two scancodes lie
    // in different ranges.
    auto check = [&](int first, int last) {
        for (int sc = first; sc <= last; ++sc) {
            int dik = platform::DikFromSdlScancode(sc);
            EXPECT_NE(0, dik) << "scancode " << sc;
            EXPECT_TRUE(seen.insert(dik).second) << "scancode " << sc << " shares " << dik;
        }
    };
    // Each range is a contiguous run of SDL scancodes; SDL_SCANCODE_NONUSHASH, which lies between
    // BACKSLASH and SEMICOLON, and PRINTSCREEN, between F12 and SCROLLLOCK, fall in the gaps and
    // are not checked.
    check(SDL_SCANCODE_A, SDL_SCANCODE_0);
    check(SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH);
    check(SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_F12);
    check(SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_KP_PERIOD);
    check(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RGUI);
}

}  // namespace
