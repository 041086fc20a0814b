// The desktop's panels over GTK 3: a file chooser dialog for the open, save
// and folder panels, a font chooser dialog with the accessory view's
// controls for the font panel, a message dialog for an error alert, the
// page setup dialog for the page-layout panel. Each runs modally on the calling thread, one
// at a time in the process.
#include "DesktopPanels.h"

#include <fontconfig/fontconfig.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/FontPanel.h"
#include "platform/SystemLog.h"

namespace vxpanels {

namespace {

// GTK is used by one panel at a time, whichever thread runs it. Each
// module that carries this layer has its own lock; between modules the
// interpreter lock, which the script modules hold through a panel's run,
// keeps the runs apart.
std::mutex g_gtkLock;

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Under g_gtkLock. GTK would otherwise set the process's locale from the
// environment, changing how every number in the process is read and
// written.
bool GtkReady() {
  static bool ready = false;
  if (ready) return true;
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) return false;
  gtk_disable_setlocale();
  ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Lets GTK finish what the last dialog asked of the server (a closed
// dialog's window is gone once this returns).
void Settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

// A name's extension: the text after its last '.', none for a name without
// one (or whose only '.' begins it).
std::string Extension(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

std::string Folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = folded ? folded : text;
  g_free(folded);
  return out;
}

// Allowed types compare without regard to letter case.
struct TypeSet {
  std::set<std::string> folded;
  explicit TypeSet(const std::vector<std::string>& types) {
    for (const std::string& type : types) folded.insert(Folded(type));
  }
  bool Allows(const std::string& name) const { return folded.count(Folded(Extension(name))) != 0; }
};

gboolean AllowedFile(const GtkFileFilterInfo* info, gpointer data) {
  const char* name = info->display_name ? info->display_name : info->filename;
  return name && static_cast<const TypeSet*>(data)->Allows(name);
}

void DeleteTypeSet(gpointer data) { delete static_cast<TypeSet*>(data); }

GtkFileFilter* TypeFilter(const std::vector<std::string>& types) {
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string title;
  for (const std::string& type : types) title += (title.empty() ? "*." : ", *.") + type;
  gtk_file_filter_set_name(filter, types.empty() ? "No files" : title.c_str());
  gtk_file_filter_add_custom(filter, static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME), AllowedFile,
                             new TypeSet(types), DeleteTypeSet);
  return filter;
}

// Where a folder panel starts when it is given no folder: the working
// folder, else the home folder. GTK's own start, its recent files, offers
// no folder to choose.
std::string StartFolder() {
  std::error_code error;
  const std::filesystem::path working = std::filesystem::current_path(error);
  if (!error && std::filesystem::is_directory(working, error)) return working.string();
  return g_get_home_dir();
}

int RunFileChooser(const Panel& panel, std::vector<std::string>* pPaths) {
  const bool save = panel.kind() == Panel::Kind::kSave;
  const bool folders = !save && panel.canChooseDirectories() && !panel.canChooseFiles();
  const GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = !panel.message().empty() ? panel.message() : save ? "Save" : folders ? "Choose a Folder" : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : folders ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!save) gtk_file_chooser_set_select_multiple(chooser, panel.allowsMultipleSelection());
  if (save || folders)
    gtk_file_chooser_set_create_folders(chooser, save || panel.includesNewFolderButton() || panel.canCreateDirectories());
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (panel.directory())
    gtk_file_chooser_set_current_folder(chooser, panel.directory()->c_str());
  else if (folders)
    gtk_file_chooser_set_current_folder(chooser, StartFolder().c_str());
  if (save && panel.nameFieldStringValue()) gtk_file_chooser_set_current_name(chooser, panel.nameFieldStringValue()->c_str());
  const auto& types = panel.allowedFileTypes();
  if (types && !folders) gtk_file_chooser_add_filter(chooser, TypeFilter(*types));

  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  int result = 0;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      std::string path = static_cast<const char*>(n->data);
      // A saved name without an allowed extension takes the first one.
      if (save && types && !types->empty() && !(*types)[0].empty() && !TypeSet(*types).Allows(path))
        path += "." + (*types)[0];
      pPaths->push_back(std::move(path));
    }
    g_slist_free_full(names, g_free);
    result = pPaths->empty() ? 0 : 1;
  }
  gtk_widget_destroy(dialog);
  Settle();
  return result;
}

// An error alert: a message dialog with one OK button, modal, and kept
// above the X window it names (a window of another connection, such as a
// view's screen window; one gone by now leaves the alert standing alone).
void RunErrorAlert(const ErrorAlert& alert) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             alert.message.c_str());
  if (alert.window) {
    gtk_widget_realize(dialog);
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (GDK_IS_X11_DISPLAY(display)) {
      if (GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, alert.window)) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
        g_object_unref(parent);
      }
    }
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  Settle();
}

// The page-layout panel: GTK's page setup dialog (printer, paper,
// orientation), modal; what it gives back is dropped.
void RunPageSetup() {
  GtkPrintSettings* settings = gtk_print_settings_new();
  GtkPageSetup* chosen = gtk_print_run_page_setup_dialog(nullptr, nullptr, settings);
  if (chosen) g_object_unref(chosen);
  g_object_unref(settings);
  Settle();
}

// The face a font chooser shows, as the text system names it: the
// PostScript name fontconfig gives the family's face of that style.
vxdraw::VxFontRef ChosenFont(GtkFontChooser* chooser) {
  PangoFontFamily* family = gtk_font_chooser_get_font_family(chooser);
  if (!family) return nullptr;
  PangoFontFace* face = gtk_font_chooser_get_font_face(chooser);
  const int size = gtk_font_chooser_get_font_size(chooser);
  const double points = size > 0 ? size / double(PANGO_SCALE) : vxdraw::VxFont::kDefaultSize;
  const std::string familyName = pango_font_family_get_name(family);
  const std::string style = face ? pango_font_face_get_face_name(face) : "";
  std::string name;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName.c_str()));
    if (!style.empty()) FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    if (FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr)) {
      if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        FcChar8* value = nullptr;
        if (set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch)
          name = reinterpret_cast<const char*>(value);
        FcFontSetDestroy(set);
      }
      FcObjectSetDestroy(objects);
    }
    FcPatternDestroy(pattern);
  }
  vxdraw::VxFontRef font = name.empty() ? nullptr : vxdraw::VxFont::FontWithName(name, points);
  if (!font && !style.empty()) font = vxdraw::VxFont::FontWithName(familyName + " " + style, points);
  return font ? font : vxdraw::VxFont::FontWithName(familyName, points);
}

// One run of the font panel: the dialog, the accessory's controls and the
// views they stand for (kept alive for the run).
struct FontRun {
  FontPanel* panel = nullptr;
  GMainLoop* loop = nullptr;
  std::vector<std::shared_ptr<View>> views;
  std::string lastPick;  // what the chooser showed at the last pick
};

void EndIfDone(FontRun* run) {
  if (!Application::shared().InModal()) g_main_loop_quit(run->loop);
}

std::string Showing(GtkFontChooser* chooser) {
  gchar* text = gtk_font_chooser_get_font(chooser);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void FontChanged(GObject* object, GParamSpec*, gpointer data) {
  auto* run = static_cast<FontRun*>(data);
  GtkFontChooser* chooser = GTK_FONT_CHOOSER(object);
  const std::string showing = Showing(chooser);
  if (showing.empty() || showing == run->lastPick) return;
  run->lastPick = showing;
  if (vxdraw::VxFontRef font = ChosenFont(chooser)) run->panel->UserPicksFont(std::move(font));
  EndIfDone(run);
}

// The close box: the window stays until the run ends.
gboolean KeepWindow(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void Closed(FontRun* run) {
  run->panel->UserCloses();
  g_main_loop_quit(run->loop);
}

void Responded(GtkDialog*, gint response, gpointer data) {
  if (response != GTK_RESPONSE_DELETE_EVENT) return;  // a font activated: the pick was made
  Closed(static_cast<FontRun*>(data));
}

// Escape closes the panel as it closes every dialog; the chooser's own
// widgets would take it and leave the panel open.
gboolean KeyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  const GdkModifierType held = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  if (event->keyval != GDK_KEY_Escape || held != 0) return FALSE;
  Closed(static_cast<FontRun*>(data));
  return TRUE;
}

struct Control {
  FontRun* run;
  View* view;
};

void DeleteControl(gpointer data, GClosure*) { delete static_cast<Control*>(data); }

void Toggled(GtkToggleButton* button, gpointer data) {
  auto* c = static_cast<Control*>(data);
  static_cast<Button*>(c->view)->setState(gtk_toggle_button_get_active(button) ? 1 : 0);
}

void Clicked(GtkButton*, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->run->panel->UserPresses(static_cast<Button*>(c->view)->action());
  EndIfDone(c->run);
}

void ColorSet(GtkColorButton* button, gpointer data) {
  auto* c = static_cast<Control*>(data);
  GdkRGBA rgba{};
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  static_cast<ColorWell*>(c->view)->setColor(CalibratedColor{rgba.red, rgba.green, rgba.blue, 1.0});
  ColorPanel::sharedColorPanel().orderFront();
}

void Connect(GtkWidget* widget, const char* signal, GCallback handler, FontRun* run, View* view) {
  g_signal_connect_data(widget, signal, handler, new Control{run, view}, DeleteControl, static_cast<GConnectFlags>(0));
}

// The accessory view's controls in a grid by the rows and columns of their
// frames (rows from the top), the widgets at their natural sizes: check
// boxes, push buttons and colour wells, each acting on its view.
GtkWidget* AccessoryGrid(FontRun* run, const View& accessory) {
  std::set<double> xs, ys;
  for (const auto& v : accessory.subviews()) {
    xs.insert(v->frame().x);
    ys.insert(v->frame().y);
  }
  const std::vector<double> columns(xs.begin(), xs.end()), rows(ys.rbegin(), ys.rend());
  std::map<double, double> rightEdge;  // the widest frame of each column
  for (const auto& v : accessory.subviews())
    rightEdge[v->frame().x] = std::max(rightEdge[v->frame().x], v->frame().x + v->frame().width);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  for (const auto& v : accessory.subviews()) {
    GtkWidget* widget = nullptr;
    if (auto* button = dynamic_cast<Button*>(v.get())) {
      if (button->buttonType() == Button::kSwitchButton) {
        widget = gtk_check_button_new_with_label(button->title().c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), button->state() != 0);
        Connect(widget, "toggled", G_CALLBACK(Toggled), run, button);
      } else {
        widget = gtk_button_new_with_label(button->title().c_str());
        Connect(widget, "clicked", G_CALLBACK(Clicked), run, button);
      }
    } else if (auto* well = dynamic_cast<ColorWell*>(v.get())) {
      const CalibratedColor& c = well->color();
      const GdkRGBA rgba{c.red, c.green, c.blue, 1.0};
      widget = gtk_color_button_new_with_rgba(&rgba);
      Connect(widget, "color-set", G_CALLBACK(ColorSet), run, well);
    }
    if (!widget) continue;
    size_t column = 0, row = 0;
    while (columns[column] != v->frame().x) ++column;
    while (rows[row] != v->frame().y) ++row;
    // A wide gap before a column stays a gap.
    if (column > 0) {
      const double gap = columns[column] - rightEdge[columns[column - 1]];
      if (gap > 20) gtk_widget_set_margin_start(widget, static_cast<int>(gap));
    }
    gtk_grid_attach(GTK_GRID(grid), widget, static_cast<int>(column), static_cast<int>(row), 1, 1);
  }
  return grid;
}

void RunFontChooser(FontPanel& panel) {
  // The chooser's list names these types; until a font family or face has
  // been made in the process they are not known by name.
  g_type_ensure(PANGO_TYPE_FONT_FAMILY);
  g_type_ensure(PANGO_TYPE_FONT_FACE);
  GtkWidget* dialog = gtk_font_chooser_dialog_new("Fonts", nullptr);
  GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
  // The panel's own buttons are the accessory's: the dialog's are hidden.
  for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL})
    if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)) gtk_widget_hide(b);
  const unsigned modes = panel.delegate() ? panel.delegate()->validModesForFontPanel(&panel)
                                          : FontPanel::kFaceModeMask | FontPanel::kSizeModeMask;
  int level = GTK_FONT_CHOOSER_LEVEL_FAMILY;
  if (modes & FontPanel::kFaceModeMask) level |= GTK_FONT_CHOOSER_LEVEL_STYLE;
  if (modes & FontPanel::kSizeModeMask) level |= GTK_FONT_CHOOSER_LEVEL_SIZE;
  gtk_font_chooser_set_level(chooser, static_cast<GtkFontChooserLevel>(level));
  if (const vxdraw::VxFontRef& font = FontManager::shared().selectedFont()) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font->FamilyName().c_str());
    pango_font_description_set_weight(desc, font->IsBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font->IsItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_size(desc, static_cast<gint>(font->PointSize() * PANGO_SCALE + 0.5));
    gtk_font_chooser_set_font_desc(chooser, desc);
    pango_font_description_free(desc);
  }

  FontRun run;
  run.panel = &panel;
  run.loop = g_main_loop_new(nullptr, FALSE);
  if (View* accessory = panel.accessoryView()) {
    run.views = accessory->subviews();
    GtkWidget* grid = AccessoryGrid(&run, *accessory);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, FALSE, FALSE, 6);
    gtk_widget_show_all(grid);
  }
  g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepWindow), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(Responded), &run);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(KeyPressed), &run);
  g_signal_connect(dialog, "notify::font-desc", G_CALLBACK(FontChanged), &run);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The chooser tells again of the font it was given while it fills its
  // list: that is no pick.
  run.lastPick = Showing(chooser);
  gtk_widget_show(dialog);
  if (Application::shared().InModal()) g_main_loop_run(run.loop);
  g_signal_handlers_disconnect_by_data(dialog, &run);
  gtk_widget_destroy(dialog);
  Settle();
  g_main_loop_unref(run.loop);
}

class GtkPanelProvider : public PanelProvider {
 public:
  int Run(const Panel& panel, std::vector<std::string>* pPaths) override {
    std::lock_guard<std::mutex> hold(g_gtkLock);
    return RunFileChooser(panel, pPaths);
  }

  void PresentError(const ErrorAlert& alert) override {
    std::lock_guard<std::mutex> hold(g_gtkLock);
    RunErrorAlert(alert);
  }

  void RunPageLayout() override {
    std::lock_guard<std::mutex> hold(g_gtkLock);
    RunPageSetup();
  }

  void RunFontPanel(FontPanel& panel) override {
    std::lock_guard<std::mutex> hold(g_gtkLock);
    RunFontChooser(panel);
  }
};

}  // namespace

std::shared_ptr<PanelProvider> DesktopPanelProvider() {
  std::lock_guard<std::mutex> hold(g_gtkLock);
  if (!GtkReady()) return nullptr;
  return std::make_shared<GtkPanelProvider>();
}

}  // namespace vxpanels
