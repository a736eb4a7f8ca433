; Settings shared by the shop tests, read through [includes] (paths are
; relative to the directory dulp is started in).
[general]
timeout=30
keepalive=1
httpver=1
round=0
