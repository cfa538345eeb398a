// The update dialogs as GTK shows them: the title as the primary text and the message as the
// secondary text, so that every desktop shows both, and an icon that tells information from a
// warning.
#include "platform/gtk/message_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gui_harness.h"

namespace velmora::testing {
namespace {

// Returns the newest shown message dialog, or null while none is up yet, so that the tests can
// poll it through wait_until.
GtkMessageDialog* shown_message_dialog() {
  GtkWidget* found = newest_shown(GTK_TYPE_MESSAGE_DIALOG);
  return found != nullptr ? GTK_MESSAGE_DIALOG(found) : nullptr;
}

// g_object_get hands back a newly allocated copy of a string property, which g_autofree frees on
// return; an unset property comes back as null and is read as "", so the comparisons never build a
// string from null.
std::string string_property(gpointer object, const char* name) {
  g_autofree gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  return value != nullptr ? value : "";
}

// The icon name of the image the dialog shows for its kind.
std::string kind_icon(GtkWidget* widget) {
  // A depth-first search through the dialog's widget tree: only an image named "dialog-kind-icon"
  // counts, and the first one found wins, because the loop stops once icon is non-empty.
  if (GTK_IS_IMAGE(widget) && std::string(gtk_widget_get_name(widget)) == "dialog-kind-icon") {
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
    return name != nullptr ? name : "";
  }
  std::string icon;
  if (GTK_IS_CONTAINER(widget)) {
    // gtk_container_get_children gives a new list that the caller must free; the children in it
    // are not owned by the list.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr && icon.empty(); item = item->next) {
      icon = kind_icon(GTK_WIDGET(item->data));
    }
    g_list_free(children);
  }
  return icon;
}

// Each row gives the dialog, the GTK message type and icon name expected for its kind, the
// response to send and the answer the handler must get; for example, the warning with empty button
// labels is closed with GTK_RESPONSE_DELETE_EVENT and must come back as Dismissed with an empty
// label.
TEST(UpdateDialogs, TitleAndMessageAreBothShownAndTheKindIsTold) {
  struct Row {
    MessageDialog dialog;
    GtkMessageType type;
    std::string icon;
    gint response;
    DialogAnswer answer;
  };
  const std::vector<Row> rows = {
      {{"Update available", "velmora. 1.2.0 is available. You have 1.1.0.", DialogKind::Info,
        "Update", "Later"},
       GTK_MESSAGE_INFO,
       "dialog-information",
       GTK_RESPONSE_OK,
       {DialogAnswerKind::Confirmed, "Update"}},
      {{"Update failed", "The update could not be installed.", DialogKind::Warning, "", ""},
       GTK_MESSAGE_WARNING,
       "dialog-warning",
       GTK_RESPONSE_DELETE_EVENT,
       {DialogAnswerKind::Dismissed, ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dialog.title);
    // The answer handler runs on another thread, so what it records is held in shared objects it
    // copies, and every read and write goes under the shared mutex.
    auto answered = std::make_shared<std::optional<DialogAnswer>>();
    auto on_thread = std::make_shared<std::thread::id>();
    auto lock = std::make_shared<std::mutex>();
    gtk::present_message_dialog(row.dialog, [=](DialogAnswer answer) {
      std::scoped_lock hold(*lock);
      *answered = answer;
      *on_thread = std::this_thread::get_id();
    });
    GtkMessageDialog* dialog = nullptr;
    // The wait assigns the found dialog as it polls, so the checks below use the same widget.
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_message_dialog()) != nullptr; }));
    EXPECT_EQ(string_property(dialog, "text"), row.dialog.title);
    EXPECT_EQ(string_property(dialog, "secondary-text"), row.dialog.text);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), row.dialog.title);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(kind_icon(GTK_WIDGET(dialog)), row.icon);

    // This answers as if a button was pressed; the handler is called asynchronously, so the test
    // waits for the recorded answer.
    gtk_dialog_response(GTK_DIALOG(dialog), row.response);
    ASSERT_TRUE(wait_until([&] {
      std::scoped_lock hold(*lock);
      return answered->has_value();
    }));
    std::scoped_lock hold(*lock);
    EXPECT_EQ((*answered)->kind, row.answer.kind);
    EXPECT_EQ((*answered)->label, row.answer.label);
    // The handler must not be called on the test's own thread.
    EXPECT_NE(*on_thread, std::this_thread::get_id());
  }
}

// A dialog destroyed without an answer (the program ends while it is open) frees its answer
// handler and what the handler holds, and never calls it.
TEST(UpdateDialogs, ADialogDestroyedUnansweredReleasesItsHandler) {
  // The handler takes the only strong reference to held, so watch expires exactly when the handler
  // is freed.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  auto called = std::make_shared<std::atomic<bool>>(false);
  gtk::present_message_dialog(
      {"Update available", "A new version.", DialogKind::Info, "Update", "Later"},
      [held = std::move(held), called](DialogAnswer) { *called = true; });
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] { return (dialog = shown_message_dialog()) != nullptr; }));
  EXPECT_FALSE(watch.expired());
  // Destroying the dialog releases the handler at once: the checks that follow do not wait.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(*called);
}

}  // namespace
}  // namespace velmora::testing
