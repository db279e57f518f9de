# Sharp dialogs at 100, 150 and 200 % (Wine's LogPixels 96, 144 and 192): the
# main and licence dialogs laid out at each scale keep their layout. Each DPI
# gets a screenshot of both dialogs (E2E_OUT/dpi-<percent>-main.png, -licence.png);
# the check measures each dialog on the screen (the part of the screenshot that
# differs from the desktop's background) and wants it grown with the scale. Wine
# (8.0) lays out every program's dialogs at its DPI, declared aware or not, so
# this case shows the layout, not the declaration: the stub gate checks that
# every stub's manifest declares system DPI awareness. Text metrics do not grow
# exactly with the scale (a dialog at 200 % measures about 185 % of its height at
# 100 %), and at 200 % the licence dialog is wider than the 1024-pixel screen,
# so its width is not measured there.
# Sourced by cases.sh, which provides the texts and helpers these cases use.

E2E_CASES+=" dpi_layout"

# dpi_box FILE: the width and height of what stands out from the background
# colour of FILE's top-left corner.
dpi_box() {
  convert "$1" -bordercolor "$(convert "$1" -format '%[pixel:p{0,0}]' info:)" -border 1 -trim \
    -format '%w %h' info: 2>/dev/null
}

# dpi_scaled BASE SCALED PERCENT: SCALED is BASE times PERCENT/100, from 15 %
# below (text metrics) to 5 % above.
dpi_scaled() {
  local want=$(($1 * $3 / 100))
  [ "$2" -ge $((want * 85 / 100)) ] && [ "$2" -le $((want * 105 / 100)) ] && return 0
  e2e_log "    $2 pixels, expected about $want ($3 % of $1)"
  return 1
}

# dpi_await_rects N: waits (at most 60 s) until the robot has printed N rectangles.
dpi_await_rects() {
  local i
  for i in $(seq 600); do
    [ "$(e2e_robot_seen | grep -c '^rect ')" -ge "$1" ] && return 0
    kill -0 "$E2E_ROBOT_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(e2e_robot_seen | grep -c '^rect ')" -ge "$1" ]
}

case_dpi_layout() {
  local title='Pellmor E2E: DPI' licence='Licence of the DPI test package.\r\nLine two.'
  command -v convert >/dev/null || e2e_skip "ImageMagick's convert is not installed"
  write_inf
  mapfile -t options < <(base_options)
  e2e_package setup.exe "${options[@]}" --title "$title" --keep-open 0 --licence "$(printf '%b' "$licence")"
  local dpi percent main licence_box base_main base_licence
  for dpi in 96 144 192; do
    percent=$((dpi * 100 / 96))
    timeout 60 "$E2E_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      >/dev/null 2>&1 || { e2e_log "could not set LogPixels $dpi"; exit 1; }
    # The desktop takes the setting when it starts again.
    timeout 30 "$E2E_WINESERVER" -k 2>/dev/null
    rm -f "$E2E_C/e2e/shot-main" "$E2E_C/e2e/shot-licence"
    e2e_start setup.exe
    r window "$title" 3002
    r text 3002 "$DEFAULT_WELCOME"
    r rect
    r waitfile 'C:\e2e\shot-main'
    r click 1
    r window 'Licence agreement' 2002
    r text 2004 "$LICENCE_PROMPT"
    r rect
    r waitfile 'C:\e2e\shot-licence'
    r click 2
    r closed
    r window "$title" 3002
    r click 2
    r gone "$title"
    e2e_robot_start
    # Each "rect" line says that the robot stands at a dialog ready for its picture.
    dpi_await_rects 1 && sleep 1 && e2e_screenshot "$E2E_OUT/dpi-$percent-main.png" 0 0 1024 768
    e2e_signal shot-main
    dpi_await_rects 2 && sleep 1 && e2e_screenshot "$E2E_OUT/dpi-$percent-licence.png" 0 0 1024 768
    e2e_signal shot-licence
    e2e_robot_join
    e2e_wait_stub 1602
    read -r -a main < <(dpi_box "$E2E_OUT/dpi-$percent-main.png")
    read -r -a licence_box < <(dpi_box "$E2E_OUT/dpi-$percent-licence.png")
    e2e_log "at $dpi DPI: main dialog ${main[0]:-?}x${main[1]:-?}, licence dialog ${licence_box[0]:-?}x${licence_box[1]:-?}"
    if [ "$dpi" = 96 ]; then
      base_main=("${main[@]}") base_licence=("${licence_box[@]}")
      continue
    fi
    e2e_check "at $percent % the main dialog is $percent % as wide and high" \
      eval 'dpi_scaled "${base_main[0]}" "${main[0]}" "$percent" && dpi_scaled "${base_main[1]}" "${main[1]}" "$percent"'
    if [ "$dpi" = 192 ]; then
      e2e_check "at $percent % the licence dialog is $percent % as high" \
        dpi_scaled "${base_licence[1]}" "${licence_box[1]}" "$percent"
    else
      e2e_check "at $percent % the licence dialog is $percent % as wide and high" \
        eval 'dpi_scaled "${base_licence[0]}" "${licence_box[0]}" "$percent" &&
              dpi_scaled "${base_licence[1]}" "${licence_box[1]}" "$percent"'
    fi
  done
  check_work_dir_gone
}
