# Debian packages, by what needs them; sourced by setup.sh.

# The desktop shell: build and run.
SHELL_PACKAGES=(
  g++ cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libkeybinder-3.0-dev
  libbrotli-dev brotli nlohmann-json3-dev
  libgl1-mesa-dri   # WebKit's web process aborts without Mesa's software driver
  fonts-noto-color-emoji   # reaction emoji; without an emoji font they are drawn as boxes
)

# The local backend: PostgreSQL and the gateway.
BACKEND_PACKAGES=(
  postgresql libpq-dev libboost-dev libssl-dev
)

# Only for the tests: unit tests, a virtual display with a window manager and a compositor,
# and tools that drive windows from outside.
TEST_PACKAGES=(
  libgtest-dev
  postgresql-15-pgtap   # the database rules are tested with pgTAP
  chromium          # the browser test of the built front end
  xvfb xauth xdotool wmctrl x11-utils openbox xcompmgr
  trayer dbus-daemon   # a tray host for the tray test; a private bus for the file-manager reveal
  poppler-utils     # pdftotext and pdftoppm: the class report is checked from its bytes
  python3-aiosmtpd  # a loopback SMTP sink that receives the report e-mails in tests
  imagemagick       # screenshots of the virtual display
)
