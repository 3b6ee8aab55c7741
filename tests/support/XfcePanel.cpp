/*
 * Writes a panel layout into a private home, then starts the settings daemon and the panel with an
 * environment that points there. The file has to exist before the daemon runs, and the daemon
 * before the panel that asks it for the layout. Each started process moves into the XfcePanel
 * object, whose destructor ends them in the opposite order.
 */
#include "XfcePanel.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fstream>
#include <utility>

namespace welm::test {

namespace {

// The settings daemon lives in the architecture's library folder.
QString settingsDaemonPath() {
  // The folder name differs by machine, for example x86_64-linux-gnu, so each one is tried. An
  // empty result makes available() false.
  for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString candidate = QStringLiteral("/usr/lib/%1/xfce4/xfconf/xfconfd").arg(folder);
    if (QFile::exists(candidate)) return candidate;
  }
  return {};
}

// Plugin ids count from 1 in the order given: "tasklist", "systray" become ids 1 and 2 with the
// entries plugin-1 and plugin-2. The names go into the XML as they are, so they must not need
// escaping.
std::string layout(const std::vector<std::string>& plugins) {
  std::string ids;
  std::string entries;
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    ids += "<value type=\"int\" value=\"" + id + "\"/>";
    entries += "    <property name=\"plugin-" + id + "\" type=\"string\" value=\"" + plugins[i] + "\"/>\n";
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value=")" +
         std::to_string(XfcePanel::height) + R"("/>
      <property name="plugin-ids" type="array">)" +
         ids + R"(</property>
    </property>
  </property>
  <property name="plugins" type="empty">
)" + entries +
         R"(  </property>
</channel>
)";
}

}  // namespace

bool XfcePanel::available() {
  return !QStandardPaths::findExecutable(QStringLiteral("xfce4-panel")).isEmpty() && !settingsDaemonPath().isEmpty();
}

std::unique_ptr<XfcePanel> XfcePanel::start(ChildProcess::Environment environment, const std::filesystem::path& home,
                                            const std::vector<std::string>& plugins) {
  if (!available()) return nullptr;
  const std::filesystem::path channels = home / ".config/xfce4/xfconf/xfce-perchannel-xml";
  std::error_code error;
  std::filesystem::create_directories(channels, error);
  if (error) return nullptr;
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // the daemon starts.
  std::ofstream(channels / "xfce4-panel.xml") << layout(plugins);
  environment.insert(environment.end(), {{"HOME", home.string()},
                                         {"XDG_CONFIG_HOME", (home / ".config").string()},
                                         {"XDG_CACHE_HOME", (home / ".cache").string()},
                                         {"XDG_DATA_HOME", (home / ".local/share").string()}});
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<XfcePanel> panel(new XfcePanel);
  auto daemon = ChildProcess::start({settingsDaemonPath().toStdString()}, environment);
  if (!daemon) return nullptr;
  panel->settingsDaemon_.emplace(std::move(*daemon));
  auto bar = ChildProcess::start({"xfce4-panel", "--disable-wm-check"}, environment);
  // Returning here destroys the object and with it the settings daemon that is already running.
  if (!bar) return nullptr;
  panel->panel_.emplace(std::move(*bar));
  return panel;
}

XfcePanel::~XfcePanel() {
  // The panel first: it still talks to the settings daemon while it goes.
  panel_.reset();
  settingsDaemon_.reset();
}

}  // namespace welm::test
