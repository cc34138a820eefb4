/*
 * Builds and drives the theme menu page: one button per theme known at start-up, shown five at a
 * time between scroll arrows, a logo preview, the random-start option and Apply. The "[ name ]"
 * mark on a button is the page's only record of the chosen theme. RefreshThemesPage marks the
 * configured theme, OnSelectTheme moves the mark to the pressed button, and UpdateThemeLogo and
 * OnApplyTheme read it back through MarkedTheme. BuildThemesPage must run first, since the others
 * index the button and name lists it fills side by side.
 */
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MenuButton.h"
#include "app/MenuImage.h"
#include "app/MenuOptionList.h"
#include "app/MenuPage.h"
#include "app/MenuPages.h"
#include "app/ThemeManager.h"
#include "engine/Settings.h"
#include "engine/TextureEntry.h"
#include "game/GameSettings.h"
#include "launcher/ThemeFolders.h"


namespace {

// The logo image is made at this scale, and UpdateThemeLogo multiplies its fit ratio by it.
const float kLogoScale = 0.9f;

// One per theme known at start-up, in display-name order, with its name.
std::vector<CMenuButton*> g_themeButtons;
// Index n of this list and of g_themeButtons is the same theme, because one loop fills both.
std::vector<std::string> g_themeNames;

MenuTextStyle Style(float x, float y, uint32_t color = 0xF0F0F0F0, uint32_t flags = 0) {
    return MenuTextStyle{g_TexturedFont, x, y, 0.04f, 0.04f, 0.0f, color, flags};
}

MenuPicture Picture(float x, float y, float sx, float sy, float normalAlpha, CTextureEntry* normal,
                    CTextureEntry* lit) {
    return MenuPicture{x, y, sx, sy, {1.0f, 1.0f, 1.0f, normalAlpha}, {1.0f, 1.0f, 1.0f, 1.0f}, normal, lit};
}

// The theme whose button is marked "[ name ]", or -1.
int MarkedTheme() {
    // The first button whose text starts with '[' is taken as the marked one.
    for (size_t n = 0; n < g_themeButtons.size(); ++n)
        if (!g_themeButtons[n]->m_text.empty() && g_themeButtons[n]->m_text[0] == '[') return static_cast<int>(n);
    return -1;
}

void SetShown(CMenuItem* item, bool shown) {
    item->m_enabled = shown;
    item->m_visible = shown;
}

}  // namespace

void BuildThemesPage() {
    CMenuPage* p = g_ThemesPage;
    g_themeButtons.clear();
    g_themeNames.clear();
    g_ThemePrevArrow = new CMenuImage(
        p, Picture(0.42f, 0.34f, 0.7f, 0.6f, 0.5f, g_ThemeArrowTextures[0], g_ThemeArrowTextures[1]), OnThemeListPrev,
        nullptr);
    // The map keeps its keys sorted, so the buttons come in display-name order.
    for (const auto& theme : CThemeManager::GetInstance()->m_themeFolders) g_themeNames.push_back(theme.first);
    for (size_t n = 0; n < g_themeNames.size(); ++n) {
        // n % 5 puts each button on one of five rows 0.06 apart, so every page shares the same
        // rows; theme 7 sits on row 2, at y 0.53.
        const MenuTextStyle style = Style(0.37f, 0.41f + static_cast<float>(n % 5) * 0.06f);
        g_themeButtons.push_back(
            new CMenuButton(p, &style, nullptr, g_themeNames[n].c_str(), nullptr, true, OnSelectTheme, false, true));
    }
    g_ThemeNextArrow = new CMenuImage(
        p, Picture(0.42f, 0.69f, 0.7f, 0.6f, 0.5f, g_ThemeArrowTextures[2], g_ThemeArrowTextures[3]), OnThemeListNext,
        nullptr);
    g_ThemeLogo = new CMenuImage(p, Picture(0.61f, 0.4f, kLogoScale, kLogoScale, 1.0f, nullptr, nullptr), nullptr, nullptr);

    MenuTextStyle style = Style(0.37f, 0.75f, 0xF0F0F0FF);
    CMenuButton* random =
        new CMenuButton(p, &style, nullptr, "Random theme on startup", nullptr, true, OnRandomThemeOption, false, true);
    const MenuTextStyle listNormal{g_TexturedFont, 0.7f, 0.75f, 0.04f, 0.04f, 0.0f, 0xE0E0E0E0, 0};
    const MenuTextStyle listSelected{g_TexturedFont, 0.7f, 0.75f, 0.041f, 0.041f, 0.0f, 0xF0F0F0F0, 0};
    // The list's index is the setting's value: 0 for "no", 1 for "yes".
    g_RandomThemeList = new CMenuOptionList(random, &listNormal, &listSelected, {"no", "yes"});
    style = Style(0.37f, 0.8f, 0xE0E0FFE0);
    new CMenuButton(p, &style, nullptr, "more themes", nullptr, true, OnMoreThemes, false, true);
    style = Style(0.411f, 0.9f, 0xF0F0F0F0, 1);
    new CMenuButton(p, &style, nullptr, "Apply", nullptr, true, OnApplyTheme, false, true);
    style = Style(0.625f, 0.9f, 0xF0F0F0F0, 1);
    new CMenuButton(p, &style, nullptr, "Back", g_MainMenuPage, true, nullptr, true, true);
}

void RefreshThemesPage() {
    const int count = static_cast<int>(g_themeButtons.size());
    const std::string& current = g_CurrentThemeName;
    for (int n = 0; n < count; ++n) {
        const std::string& name = g_themeNames[static_cast<size_t>(n)];
        g_themeButtons[static_cast<size_t>(n)]->m_text = name == current ? "[ " + name + " ]" : name;
        // A button shows only on its own scroll page; on page 1, buttons 5 through 9 show.
        SetShown(g_themeButtons[static_cast<size_t>(n)],
                 5 * g_ThemeScrollPage <= n && n < 5 * (g_ThemeScrollPage + 1));
    }
    // Next shows while themes lie past this page: with 12 themes, page 1 gives 10 < 12 and shows
    // it, while page 2 gives 15 < 12 and hides it.
    SetShown(g_ThemeNextArrow, 5 * (g_ThemeScrollPage + 1) < count);
    SetShown(g_ThemePrevArrow, g_ThemeScrollPage != 0);
    g_RandomThemeList->SetIndex(settings::ReadInt(settings::Id::RandomTheme));
    UpdateThemeLogo();
}

void OnThemeListPrev() {
    if (g_ThemeScrollPage > 0) --g_ThemeScrollPage;
    RefreshThemesPage();
}

void OnThemeListNext() {
    // There is no upper bound here, because RefreshThemesPage disables the next arrow on the last
    // page.
    ++g_ThemeScrollPage;
    RefreshThemesPage();
}

void OnSelectTheme() {
    // Every name is restored first, so at most one button ends up marked.
    for (size_t n = 0; n < g_themeButtons.size(); ++n) g_themeButtons[n]->m_text = g_themeNames[n];
    for (CMenuButton* button : g_themeButtons)
        if (button == g_ThemesPage->m_selected) button->m_text = "[ " + button->m_text + " ]";
    UpdateThemeLogo();
}

void UpdateThemeLogo() {
    const int marked = MarkedTheme();
    if (marked < 0) return;
    CTextureEntry* logo = nullptr;
    const auto& logos = CThemeManager::GetInstance()->m_themeLogos;
    auto found = logos.find(g_themeNames[static_cast<size_t>(marked)]);
    // A logo entry without a loaded texture counts as none and hides the image.
    if (found != logos.end() && found->second && found->second->m_pTexture) logo = found->second;
    g_ThemeLogo->m_visible = logo != nullptr;
    if (!logo) return;
    g_ThemeLogo->m_picture.normalTexture = g_ThemeLogo->m_picture.selectedTexture = logo;
    // At 0.9 of its size, brought down to the box the scan decoded it for.
    uint32_t width = 0, height = 0;
    const uint32_t imageWidth = static_cast<uint32_t>(logo->m_ImageWidth);
    const uint32_t imageHeight = static_cast<uint32_t>(logo->m_ImageHeight);
    // FitInBox gives the size that fits in a kLogoSide square; dividing by the image size turns
    // that into a scale, so a width the box halves gets scaleX 0.45.
    themefolders::FitInBox(imageWidth, imageHeight, themefolders::kLogoSide, themefolders::kLogoSide, width, height);
    // The max with 1 keeps a zero-sized image from dividing by zero.
    g_ThemeLogo->m_picture.scaleX = kLogoScale * static_cast<float>(width) / static_cast<float>(std::max(imageWidth, 1u));
    g_ThemeLogo->m_picture.scaleY =
        kLogoScale * static_cast<float>(height) / static_cast<float>(std::max(imageHeight, 1u));
}

void OnRandomThemeOption() { settings::WriteInt(settings::Id::RandomTheme, g_RandomThemeList->GetIndex()); }

void OnApplyTheme() {
    const int marked = MarkedTheme();
    if (marked < 0) return;
    const std::string name = g_themeNames[static_cast<size_t>(marked)];
    g_CurrentThemeName = name;
    settings::WriteText(settings::Id::Theme, name);
    CThemeManager* themes = CThemeManager::GetInstance();
    // The old theme is unloaded even when the name has no folder, and the page then returns with
    // no theme loaded.
    themes->UnloadTheme();
    const std::string folder = themes->FolderOf(name);
    if (folder.empty()) return;
    // Chosen by hand: a theme kept out of the random choice may be picked again.
    themefolders::ChosenByHand(folder);
    // The load goes by folder, because the display name has already been resolved.
    themes->LoadTheme(folder, true);
    UpdateThemeLogo();
    // The theme gone held megabytes of pictures and sounds.
    EmptyWorkingSet(GetCurrentProcess());
}

// A relative name, so the shortcut is looked up from the working folder; 1 is SW_SHOWNORMAL.
void OnMoreThemes() { ShellExecuteA(nullptr, "open", "more_themes.url", nullptr, nullptr, 1); }
