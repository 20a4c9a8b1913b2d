import os, subprocess, sys
out = sys.argv[1]; os.makedirs(out, exist_ok=True)
subprocess.check_call(['convert', '-size', '205x154', 'plasma:fractal', '-seed', '1', '-colors', '16', '-type', 'Palette', 'BMP3:' + out + '/product.bmp'])
subprocess.check_call(['convert', '-size', '32x32', 'xc:orange', '-define', 'icon:auto-resize=32,16', out + '/setup.ico'])
