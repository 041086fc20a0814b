// A GTK module for tests that plays the user of the desktop panels: loaded
// into the process under test through GTK_MODULES, it looks for the file
// and font chooser dialogs the process shows, writes what each shows as
// one JSON line to $VX_TEST_PANEL_ANSWERS.log once its window is viewable,
// (for a file dialog also whether its filter shows each path of the
// answer), and answers it with the next line of $VX_TEST_PANEL_ANSWERS:
//   file dialogs:  accept PATH [PATH...] | cancel [PATH...] | close
//     (accept selects the paths; in a save dialog the one path's folder and
//     name are entered; then the accept button is pressed once the dialog
//     shows that choice, within 60 s), or keyboard steps separated by ';':
//     type TEXT (its first character as a key, then, once a text field
//     shows it, the rest into that field at once, as a paste; 60 s more
//     patience with each) | key NAME (a key by its GDK name, Return, Escape) | press LABEL
//     (a button by its label, pressed once it can be)
//   font dialogs:  steps separated by ';':
//     font DESCRIPTION | check LABEL on|off | well LABEL R G B (the colour
//     button on the row of the check box LABEL, components 0 to 1) |
//     press LABEL | key NAME | close
// Keys go to the dialog's window the way GTK gets a keyboard's keys.
// A dialog still open 60 s after it was answered, or without an answer
// line, is closed (and a line {"left_open": true} logged).
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Panels.h"

namespace {

// Null as JSON's null.
std::string Json(const char* text) { return text ? vxpanels::JsonString(text) : "null"; }
const char* JsonBool(bool b) { return b ? "true" : "false"; }

// The next answer line (line n for the n-th dialog); false when none is left.
bool NextAnswer(std::string* answer) {
  static size_t next = 0;
  const char* file = std::getenv("VX_TEST_PANEL_ANSWERS");
  if (!file || !*file) return false;
  std::ifstream in(file);
  std::string line;
  for (size_t i = 0; std::getline(in, line); ++i) {
    if (i == next) {
      ++next;
      *answer = line;
      return true;
    }
  }
  return false;
}

void Log(const std::string& line) {
  const char* file = std::getenv("VX_TEST_PANEL_ANSWERS");
  std::ofstream out(std::string(file) + ".log", std::ios::app);
  out << line << "\n";
}

// How long an answer may take before its dialog is taken for stuck. A
// machine whose every core is busy (a test pass beside a build) slows the
// display server, the toolkit and its file queries many times over: a
// folder typed and entered took more than 10 s there to be answered.
constexpr gint64 kPatience = 60 * G_USEC_PER_SEC;

struct Pending {
  std::string answer;
  std::set<std::string> wanted;  // open and folder dialogs
  std::string folder, name;      // save dialogs
  gint64 seen = g_get_monotonic_time();
  gint64 deadline = seen + kPatience;
  bool started = false;
  bool waiting = false;  // for the dialog to show the choice
  std::vector<std::string> steps;  // a file dialog's keyboard steps
  size_t step = 0;
  size_t typed = 0;  // bytes of the step's text typed so far
};

// The text after a step's verb.
std::string Rest(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  rest.erase(0, rest.find_first_not_of(' '));
  rest.erase(rest.find_last_not_of(' ') + 1);
  return rest;
}

void Collect(GtkWidget* widget, std::vector<GtkWidget*>* out) {
  out->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) Collect(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

const char* Label(GtkWidget* widget) {
  return GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
}

// One key pressed and released on the window, as GTK gets a keyboard's
// keys from the display: the events go into GTK's queue with the key's code,
// its text and the keyboard as their device, shift held for a symbol on the
// key's second level. (Key events sent to the window through the display
// are not seen: GTK reads the keyboard through the input extension.)
void Key(GtkWidget* window, guint keyval) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk || !gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count)) return;
  const GdkKeymapKey key = keys[0];
  g_free(keys);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = key.level == 1 ? GDK_SHIFT_MASK : 0;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(key.keycode);
    event->key.group = static_cast<guint8>(key.group);
    // The key's text, as the display's events carry it (the file chooser
    // opens its location field with a typed '/').
    gchar text[8] = {0};
    if (const gunichar c = gdk_keyval_to_unicode(keyval)) text[g_unichar_to_utf8(c, text)] = '\0';
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(std::strlen(text));
    if (keyboard) gdk_event_set_device(event, keyboard);
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

// The text field of the window that shows `text` (at its start: the rest
// may be the field's completion), or null.
GtkEntry* Showing(GtkWidget* window, const std::string& text) {
  std::vector<GtkWidget*> all;
  Collect(window, &all);
  for (GtkWidget* w : all)
    if (GTK_IS_ENTRY(w) && gtk_widget_get_mapped(w) && std::string(gtk_entry_get_text(GTK_ENTRY(w))).rfind(text, 0) == 0)
      return GTK_ENTRY(w);
  return nullptr;
}

// The button labelled `label` (its mnemonic's underscore not counted).
GtkWidget* ButtonLabelled(GtkWidget* window, const std::string& label) {
  std::vector<GtkWidget*> all;
  Collect(window, &all);
  for (GtkWidget* w : all) {
    const char* l = Label(w);
    if (!l) continue;
    std::string plain = l;
    if (gtk_button_get_use_underline(GTK_BUTTON(w))) plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
    if (plain == label) return w;
  }
  return nullptr;
}

// The text fields complete what is typed no more: keys sent faster than a
// person types would mix with the fields' suggestions.
void NoCompletion(GtkWidget* window) {
  std::vector<GtkWidget*> all;
  Collect(window, &all);
  for (GtkWidget* w : all)
    if (GtkEntryCompletion* completion = GTK_IS_ENTRY(w) ? gtk_entry_get_completion(GTK_ENTRY(w)) : nullptr) {
      gtk_entry_completion_set_inline_completion(completion, FALSE);
      gtk_entry_completion_set_popup_completion(completion, FALSE);
    }
}

// Plays the file dialog's keyboard steps from the next one; false while a
// step waits for the dialog.
bool PlaySteps(GtkDialog* dialog, Pending* p) {
  GtkWidget* window = GTK_WIDGET(dialog);
  while (p->step < p->steps.size()) {
    std::istringstream words(p->steps[p->step]);
    std::string verb;
    words >> verb;
    const std::string rest = Rest(words);
    if (verb == "type") {
      // The first character as a key (a file chooser opens its location
      // field with a typed '/'); once it shows, the rest into the field
      // that shows it at once, as a paste: key by key, the chooser would
      // load each folder the text passes through (a shared temporary
      // folder of thousands of files among them) for its completion,
      // which on a busy machine took minutes.
      GtkEntry* entry = p->typed > 0 ? Showing(window, rest.substr(0, p->typed)) : nullptr;
      if (p->typed > 0 && !entry) return false;
      if (p->typed == 0 && !rest.empty()) {
        NoCompletion(window);
        const char* c = rest.c_str();
        Key(window, gdk_unicode_to_keyval(g_utf8_get_char(c)));
        p->typed = static_cast<size_t>(g_utf8_next_char(c) - c);
        p->deadline = g_get_monotonic_time() + kPatience;
        return false;
      }
      if (p->typed < rest.size()) {
        NoCompletion(window);
        gint position = gtk_entry_get_text_length(entry);
        gtk_editable_insert_text(GTK_EDITABLE(entry), rest.c_str() + p->typed, static_cast<gint>(rest.size() - p->typed),
                                 &position);
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        p->typed = rest.size();
        p->deadline = g_get_monotonic_time() + kPatience;
        return false;
      }
    } else if (verb == "key") {
      Key(window, gdk_keyval_from_name(rest.c_str()));
    } else if (verb == "press") {
      GtkWidget* button = ButtonLabelled(window, rest);
      if (!button || !gtk_widget_is_sensitive(button) || !gtk_widget_get_mapped(button)) return false;
      gtk_button_clicked(GTK_BUTTON(button));
    }
    p->typed = 0;
    ++p->step;
  }
  return true;
}

void Press(GtkDialog* dialog, int response) {
  if (GtkWidget* b = gtk_dialog_get_widget_for_response(dialog, response)) gtk_button_clicked(GTK_BUTTON(b));
}

std::string Folder(GtkFileChooser* chooser) {
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  std::string out = folder ? folder : "";
  g_free(folder);
  return out;
}

// Whether the dialog's filter lets each path named in the answer be shown.
std::string Passes(GtkFileChooser* chooser, const std::string& answer) {
  std::istringstream words(answer);
  std::string verb, out = "[";
  words >> verb;
  if (verb != "accept" && verb != "cancel") return "[]";
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  for (std::string path; words >> path;) {
    const std::string base = path.substr(path.rfind('/') + 1);
    GtkFileFilterInfo info{};
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
    info.filename = path.c_str();
    info.display_name = base.c_str();
    out += std::string(out.size() > 1 ? ", " : "") + JsonBool(!filter || gtk_file_filter_filter(filter, &info));
  }
  return out + "]";
}

void DescribeFileDialog(GtkFileChooser* chooser, GtkWindow* window, const std::string& answer) {
  const GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
  const char* kind = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "save"
                     : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder"
                                                                       : "open";
  std::string filters = "[";
  GSList* list = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = list; f; f = f->next)
    filters += (f == list ? "" : ", ") + Json(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  g_slist_free(list);
  filters += "]";
  gchar* name = action == GTK_FILE_CHOOSER_ACTION_SAVE ? gtk_file_chooser_get_current_name(chooser) : nullptr;
  const std::string folder = Folder(chooser);
  Log(std::string("{\"dialog\": \"file\", \"title\": ") + Json(gtk_window_get_title(window)) + ", \"action\": \"" +
      kind + "\", \"multiple\": " + JsonBool(gtk_file_chooser_get_select_multiple(chooser)) +
      ", \"folder\": " + Json(folder.empty() ? nullptr : folder.c_str()) + ", \"name\": " + Json(name) +
      ", \"filters\": " + filters + ", \"create_folders\": " + JsonBool(gtk_file_chooser_get_create_folders(chooser)) +
      ", \"modal\": " + JsonBool(gtk_window_get_modal(window)) + ", \"passes\": " + Passes(chooser, answer) + "}");
  g_free(name);
}

GtkTreeView* FileList(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget)) return GTK_TREE_VIEW(widget);
  GtkTreeView* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = FileList(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return found;
}

// Selects the paths as a user would, with the control key held for all but
// the first: the chooser's own selection of a file replaces the others, so
// each row is found that way and then all of them are selected in the list.
// Asked for again at each poll until the folder has loaded.
void Select(GtkDialog* dialog, const std::set<std::string>& paths) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkTreeView* list = paths.size() > 1 ? FileList(GTK_WIDGET(dialog)) : nullptr;
  if (!list) {
    for (const std::string& path : paths) gtk_file_chooser_select_filename(chooser, path.c_str());
    return;
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
  GList* rows = nullptr;
  for (const std::string& path : paths) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
    rows = g_list_concat(rows, gtk_tree_selection_get_selected_rows(selection, nullptr));
  }
  for (GList* r = rows; r; r = r->next) gtk_tree_selection_select_path(selection, static_cast<GtkTreePath*>(r->data));
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// Starts the answer; false when it waits for the dialog to show the choice.
bool StartFileAnswer(GtkDialog* dialog, Pending* p) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::istringstream words(p->answer);
  std::string verb;
  words >> verb;
  if (verb == "cancel") {
    Press(dialog, GTK_RESPONSE_CANCEL);
    return true;
  }
  if (verb == "close") {
    gtk_window_close(GTK_WINDOW(dialog));
    return true;
  }
  if (verb == "type" || verb == "key" || verb == "press") {
    std::istringstream steps(p->answer);
    for (std::string step; std::getline(steps, step, ';');) p->steps.push_back(step);
    return PlaySteps(dialog, p);
  }
  if (verb != "accept") return true;
  std::vector<std::string> paths;
  for (std::string path; words >> path;) paths.push_back(path);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE && paths.size() == 1) {
    const size_t slash = paths[0].rfind('/');
    p->folder = paths[0].substr(0, slash == 0 ? 1 : slash);
    p->name = paths[0].substr(slash + 1);
    gtk_file_chooser_set_current_folder(chooser, p->folder.c_str());
    gtk_file_chooser_set_current_name(chooser, p->name.c_str());
  } else {
    gtk_file_chooser_unselect_all(chooser);
    p->wanted.insert(paths.begin(), paths.end());
    Select(dialog, p->wanted);
  }
  return false;
}

// The choice is shown: accept it.
bool FinishFileAnswer(GtkDialog* dialog, Pending* p) {
  if (!p->steps.empty()) return PlaySteps(dialog, p);
  // The chooser shows a busy cursor while it changes folder and loads it:
  // a file selected again then would start another change, whose new list
  // could drop the choice after it was accepted.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(dialog)); gdk && gdk_window_get_cursor(gdk)) return false;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  bool shown;
  if (!p->name.empty()) {
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    shown = name && p->name == name && Folder(chooser) == p->folder;
    g_free(name);
  } else {
    std::set<std::string> chosen;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) chosen.insert(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
    shown = chosen == p->wanted;
    if (!shown) Select(dialog, p->wanted);
  }
  if (shown) Press(dialog, GTK_RESPONSE_ACCEPT);
  return shown;
}

// The accessory's controls: those in the content area's grid.
std::vector<GtkWidget*> Controls(GtkDialog* dialog) {
  std::vector<GtkWidget*> all, out;
  Collect(gtk_dialog_get_content_area(dialog), &all);
  for (GtkWidget* w : all)
    if (GTK_IS_GRID(gtk_widget_get_parent(w)) && (GTK_IS_BUTTON(w) || GTK_IS_COLOR_BUTTON(w))) out.push_back(w);
  return out;
}

std::string Rgba(GtkWidget* w) {
  GdkRGBA c{};
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(w), &c);
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.4f, %.4f, %.4f]", c.red, c.green, c.blue);
  return buf;
}

void DescribeFontDialog(GtkDialog* dialog) {
  gchar* font = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(dialog));
  std::string controls = "[";
  for (GtkWidget* w : Controls(dialog)) {
    if (controls.size() > 1) controls += ", ";
    int column = 0, row = 0;
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(w)), w, "left-attach", &column, "top-attach", &row,
                            nullptr);
    const std::string at = ", " + std::to_string(column) + ", " + std::to_string(row) + "]";
    if (GTK_IS_COLOR_BUTTON(w))
      controls += "[\"well\", " + Rgba(w) + at;
    else if (GTK_IS_CHECK_BUTTON(w))
      controls += std::string("[\"check\", ") + Json(Label(w)) + ", " +
                  JsonBool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) + at;
    else
      controls += std::string("[\"button\", ") + Json(Label(w)) + at;
  }
  controls += "]";
  Log(std::string("{\"dialog\": \"font\", \"title\": ") + Json(gtk_window_get_title(GTK_WINDOW(dialog))) +
      ", \"font\": " + Json(font) + ", \"level\": " +
      std::to_string(static_cast<int>(gtk_font_chooser_get_level(GTK_FONT_CHOOSER(dialog)))) +
      ", \"controls\": " + controls + "}");
  g_free(font);
}

GtkWidget* ControlLabelled(GtkDialog* dialog, const std::string& label) {
  for (GtkWidget* w : Controls(dialog))
    if (const char* l = Label(w); l && label == l) return w;
  return nullptr;
}

void PlayFontStep(GtkDialog* dialog, const std::string& step) {
  std::istringstream words(step);
  std::string verb;
  if (!(words >> verb)) return;
  if (verb == "font") {
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog), Rest(words).c_str());
  } else if (verb == "check") {
    std::string label, state;
    words >> label >> state;
    if (GtkWidget* w = ControlLabelled(dialog, label)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), state == "on");
  } else if (verb == "well") {
    std::string label;
    GdkRGBA c{0, 0, 0, 1};
    words >> label >> c.red >> c.green >> c.blue;
    GtkWidget* box = ControlLabelled(dialog, label);
    if (!box) return;
    GtkWidget* grid = gtk_widget_get_parent(box);
    int row = 0;
    gtk_container_child_get(GTK_CONTAINER(grid), box, "top-attach", &row, nullptr);
    for (GtkWidget* w : Controls(dialog)) {
      int r = -1;
      gtk_container_child_get(GTK_CONTAINER(grid), w, "top-attach", &r, nullptr);
      if (GTK_IS_COLOR_BUTTON(w) && r == row) {
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w), &c);
        g_signal_emit_by_name(w, "color-set");
        return;
      }
    }
  } else if (verb == "press") {
    if (GtkWidget* w = ControlLabelled(dialog, Rest(words))) gtk_button_clicked(GTK_BUTTON(w));
  } else if (verb == "key") {
    Key(GTK_WIDGET(dialog), gdk_keyval_from_name(Rest(words).c_str()));
  } else if (verb == "close") {
    gtk_window_close(GTK_WINDOW(dialog));
  }
}

void DeletePending(gpointer data) { delete static_cast<Pending*>(data); }

gboolean Poll(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  std::vector<GtkWidget*> dialogs;
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) && !GTK_IS_FONT_CHOOSER_DIALOG(widget)) continue;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gtk_widget_get_mapped(widget) || !gdk || !gdk_window_is_viewable(gdk)) continue;
    g_object_ref(widget);
    dialogs.push_back(widget);
  }
  g_list_free(windows);
  for (GtkWidget* widget : dialogs) {
    auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(widget), "vx-test-answer"));
    if (!p) {
      p = new Pending;
      g_object_set_data_full(G_OBJECT(widget), "vx-test-answer", p, DeletePending);
    }
    // A save or folder dialog is described once it knows its folder (it
    // loads it after it is shown), or after a second; an open dialog shows
    // recent files until it is given a folder.
    const bool settled = !GTK_IS_FILE_CHOOSER_DIALOG(widget) ||
                         gtk_file_chooser_get_action(GTK_FILE_CHOOSER(widget)) == GTK_FILE_CHOOSER_ACTION_OPEN ||
                         !Folder(GTK_FILE_CHOOSER(widget)).empty() || g_get_monotonic_time() > p->seen + G_USEC_PER_SEC;
    if (!p->started && settled) {
      p->started = true;
      if (!NextAnswer(&p->answer)) {
        p->deadline = 0;
      } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
        DescribeFileDialog(GTK_FILE_CHOOSER(widget), GTK_WINDOW(widget), p->answer);
        p->waiting = !StartFileAnswer(GTK_DIALOG(widget), p);
      } else {
        DescribeFontDialog(GTK_DIALOG(widget));
        std::istringstream steps(p->answer);
        for (std::string step; std::getline(steps, step, ';');) PlayFontStep(GTK_DIALOG(widget), step);
      }
    } else if (p->started && p->waiting && g_get_monotonic_time() <= p->deadline) {
      p->waiting = !FinishFileAnswer(GTK_DIALOG(widget), p);
    } else if (p->started && g_get_monotonic_time() > p->deadline) {
      Log("{\"left_open\": true}");
      p->deadline = G_MAXINT64;
      gtk_window_close(GTK_WINDOW(widget));
    }
    g_object_unref(widget);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { g_timeout_add(20, Poll, nullptr); }
