<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Bilinmeyen hata.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Hayır</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Evet</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>Tarayıcının donanım yazılımı sürümü %1. %2 sürümünü kullanmanızı öneririz.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Tarayıcıyı şimdi %1 sürümüne güncellemek istiyor musunuz?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Sürüm çakışması. Tarayıcının donanım yazılımı sürümü (%1), tarayıcı sürücüsüyle gelen sürümden (%2) daha yeni.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Tarayıcının donanım yazılımı sürümünü yine de değiştirmek istiyor musunuz?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Bu işlem sırasında tarayıcının bağlantısını kesmek veya kapatmak tarayıcının çalışmamasına neden olabilir.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Tarayıcı donanım yazılımı güncelleyici</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Tarayıcı donanım yazılımı sürümü:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Önerilen donanım yazılımı sürümü:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Donanım yazılımı güncelleyici sürümü: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>Tarayıcının donanım yazılımı sürümü değiştiriliyor.
Bu işlem sırasında tarayıcının bağlantısını kesmek veya kapatmak tarayıcının çalışmamasına neden olabilir. Şu anda USB kablosunu çıkarmayın ve tarayıcıyı kapatmayın.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>Donanım yazılımını &amp;güncelle</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Bir daha denetleme</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Hakkında</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>Çı&amp;kış</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Donanım yazılımı güncellemesi: Bu seçenek geçerli tarayıcıyla kullanılamaz.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Kalan süre: %1 saniye</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Lütfen bilgisayarınızı yeniden başlatın, tarayıcıyı kapatıp açın ve yeniden deneyin.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>Tarayıcının donanım yazılımı sürümü başarıyla değiştirildi. İşlemi tamamlamak için tarayıcıyı kapatıp açın. Tarayıcıyı kapatıp açana kadar tarama yapmayın.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Donanım yazılımı güncellemesi var</translation>
    </message>
</context>
<context>
    <name>zelfwupdaterClass</name>
    <message>
        <source>Scanner friendly name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>Bir daha sorma</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Evet</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Hayır</translation>
    </message>
</context>
</TS>
